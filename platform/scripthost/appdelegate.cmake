# The base application delegate, the root view and the link handling, over
# the script host and the application framework. `scripthost_links` holds the
# built-in module `Links`; it is an OBJECT library so its registrar is linked.
add_library(scripthost_appdelegate STATIC
  ${CMAKE_CURRENT_LIST_DIR}/HostAppDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RootView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkHandling.cpp)
target_include_directories(scripthost_appdelegate PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(scripthost_appdelegate PUBLIC scripthost uikit host)

add_library(scripthost_links OBJECT ${CMAKE_CURRENT_LIST_DIR}/Links.cpp)
target_link_libraries(scripthost_links PUBLIC scripthost_appdelegate host)

# Instrument our own code only; the engine and SDL come from the system uninstrumented.
if(BRIVANA_SANITIZE STREQUAL "address")
  # vptr checks misfire on objects of the engine, which is built without RTTI
  # and shares libstdc++'s templates with us.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
elseif(BRIVANA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT BRIVANA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "BRIVANA_SANITIZE must be empty, 'address' or 'thread'")
endif()

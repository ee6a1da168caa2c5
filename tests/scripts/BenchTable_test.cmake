# The bench table prints each figure and floor as the bench wrote it, in any
# of the forms a JSON number takes, and their ratio.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/probe.json" [=[
{"benchmarks": [
  {"name": "BM_Handoff/iterations:20000/real_time", "p50_us": 10.5, "p99_us": 42.259},
  {"name": "BM_Trip/iterations:5/real_time", "p50_us": 2.1e+01, "p99_us": 8.4518e+01},
  {"name": "BM_Small", "ms": 0.5, "floor_ms": 0.05},
  {"name": "BM_Whole", "ms": 100, "floor_ms": 4225.9},
  {"name": "BM_Long", "ms": 2}
]}
]=])
file(WRITE "${WORK_DIR}/pairs.txt" [=[
# label | binary | figure | field | floor | field
handoff p99 | probe | BM_Handoff | p99_us | |
trip p50 vs handoff | probe | BM_Trip | p50_us | BM_Handoff | p50_us
trip p99 vs handoff | probe | BM_Trip | p99_us | BM_Handoff | p99_us
small vs its floor | probe | BM_Small | ms | BM_Small | floor_ms
whole vs its floor | probe | BM_Whole | ms | BM_Whole | floor_ms
a label longer than the fifty characters of the label column | probe | BM_Long | ms | |
]=])
execute_process(
  COMMAND ${CMAKE_COMMAND} -DRESULTS=${WORK_DIR} -DPAIRS=${WORK_DIR}/pairs.txt -P ${SOURCE_DIR}/scripts/bench-table.cmake
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "bench-table failed (${status}):\n${out}")
endif()
# label | figure | floor | ratio
set(expected
  "handoff p99|42.259|-|-"
  "trip p50 vs handoff|21.000|10.500|2.00x"
  "trip p99 vs handoff|84.518|42.259|2.00x"
  "small vs its floor|0.500|0.050|10.00x"
  "whole vs its floor|100.000|4225.900|0.02x"
  "a label longer than the fifty characters of the label column|2.000|-|-")
foreach(row IN LISTS expected)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 label)
  list(GET fields 1 figure)
  list(GET fields 2 floor)
  list(GET fields 3 ratio)
  string(REGEX MATCH "${label} +${figure} +[^\n]*" line "${out}")
  if(line STREQUAL "")
    message(FATAL_ERROR "no line \"${label}\" with ${figure} in:\n${out}")
  endif()
  string(REGEX REPLACE " +" ";" cells "${line}")
  list(REVERSE cells)
  list(GET cells 0 gotRatio)
  list(GET cells 1 gotFloor)
  if(NOT gotFloor STREQUAL floor OR NOT gotRatio STREQUAL ratio)
    message(FATAL_ERROR "\"${label}\": floor ${gotFloor}, ratio ${gotRatio}; expected ${floor}, ${ratio}\n${out}")
  endif()
endforeach()

# Checks how the build resolves and validates its secrets (ValidateSecrets.cmake),
# running each case in a child `cmake -P` exactly as configuration would:
# - a malformed value stops with a message naming its key and expected form,
#   and the value itself appears nowhere in the output;
# - half a set, unknown keys and broken lines stop too;
# - no secrets at all give the all-zero placeholders; -D beats the
#   environment, which beats the file; an empty environment variable is unset.
#
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch dir> -P ValidateSecrets_test.cmake
cmake_minimum_required(VERSION 3.24)

set(child ${CMAKE_CURRENT_LIST_DIR}/ResolveSecretsCase.cmake)
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")

set(good_hex "0123456789abcdef0123456789abcdef")
set(good_digits "1234567890123456")
set(good_token "abc123def456")
# A complete, valid set as -D arguments / file lines; cases replace one entry.
set(good_defs
  -DBUGSANG_API_KEY=${good_hex} -DFACEBOOK_APP_ID=${good_digits} -DFACEBOOK_CLIENT_TOKEN=${good_hex}
  -DAMPLITUDE_KEY=${good_hex} -DADJUST_API_KEY_IOS=${good_token} -DADJUST_API_KEY_ANDROID=${good_token})

# Every secret variable the child could inherit from the environment running
# the test is cleared, so the cases see only what they set.
set(clear_env)
foreach(key BUGSANG_API_KEY FACEBOOK_APP_ID FACEBOOK_CLIENT_TOKEN AMPLITUDE_KEY ADJUST_API_KEY_IOS ADJUST_API_KEY_ANDROID)
  list(APPEND clear_env --unset=${key})
endforeach()

# run_case(<name> FILE <text> ENV <K=V>... DEFS <-DK=V>...) → case_rc, case_output
function(run_case name)
  cmake_parse_arguments(C "" "FILE" "ENV;DEFS" ${ARGN})
  set(file ${WORK_DIR}/${name}.env)
  if(DEFINED C_FILE)
    file(WRITE ${file} "${C_FILE}")
  else()
    file(REMOVE ${file})
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${clear_env} ${C_ENV}
            ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DSECRETS_FILE=${file} ${C_DEFS} -P ${child}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(case_rc ${rc} PARENT_SCOPE)
  # CMake wraps long messages: compare with whitespace runs made one space.
  string(REGEX REPLACE "[ \t\r\n]+" " " output "${out}${err}")
  set(case_output "${output}" PARENT_SCOPE)
endfunction()

function(fail name why)
  set(failures "${failures}\n  ${name}: ${why}" PARENT_SCOPE)
endfunction()

# expect_stop(<name> <key> <words that must appear> <secret that must not> ...)
macro(expect_stop name key words secret)
  run_case(${name} ${ARGN})
  if(case_rc EQUAL 0)
    fail(${name} "configuration went on")
  elseif(NOT case_output MATCHES "${key}")
    fail(${name} "the message does not name ${key}: ${case_output}")
  elseif(NOT case_output MATCHES "${words}")
    fail(${name} "the message does not say '${words}': ${case_output}")
  elseif(NOT "${secret}" STREQUAL "")
    string(FIND "${case_output}" "${secret}" at)
    if(NOT at EQUAL -1)
      fail(${name} "the message prints the value")
    endif()
  endif()
endmacro()

macro(expect_ok name)
  run_case(${name} ${ARGN})
  if(NOT case_rc EQUAL 0)
    fail(${name} "stopped: ${case_output}")
  endif()
endmacro()

# --- Malformed values: key, wrong value, the form the message must state.
set(bad_values
  "BUGSANG_API_KEY|0123456789ABCDEF0123456789ABCDEF|32 lowercase hexadecimal"
  "BUGSANG_API_KEY|0123456789abcdef0123456789abcde|32 lowercase hexadecimal"
  "FACEBOOK_APP_ID|987654321098765|16 decimal digits"
  "FACEBOOK_APP_ID|98765432109876x5|16 decimal digits"
  "FACEBOOK_APP_ID|98765432109876543|16 decimal digits"
  "FACEBOOK_CLIENT_TOKEN|fedcba9876543210fedcba9876543210f|32 lowercase hexadecimal"
  "AMPLITUDE_KEY|ghijklmnopqrstuvghijklmnopqrstuv|32 lowercase hexadecimal"
  "ADJUST_API_KEY_IOS|QWERTYUIOPAS|12 characters, lowercase letters and digits"
  "ADJUST_API_KEY_ANDROID|zxcv-bnm-qwe|12 characters, lowercase letters and digits"
  "ADJUST_API_KEY_ANDROID|zxcv\"bnmqwer|12 characters, lowercase letters and digits"
  "ADJUST_API_KEY_ANDROID| zxcvbnmqwer|12 characters, lowercase letters and digits")
set(n 0)
foreach(entry IN LISTS bad_values)
  math(EXPR n "${n} + 1")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 key)
  list(GET parts 1 value)
  list(GET parts 2 words)
  set(defs ${good_defs})
  list(FILTER defs EXCLUDE REGEX "^-D${key}=")
  expect_stop(bad_d_${n} ${key} "${words}" "${value}" DEFS ${defs} "-D${key}=${value}")
endforeach()

# An empty -D value is given, and wrong.
set(defs ${good_defs})
list(FILTER defs EXCLUDE REGEX "^-DAMPLITUDE_KEY=")
expect_stop(bad_d_empty AMPLITUDE_KEY "32 lowercase hexadecimal" "" DEFS ${defs} -DAMPLITUDE_KEY=)

# The same check for values from the environment and from the file, whose
# origin the message names.
expect_stop(bad_env FACEBOOK_APP_ID "environment variable FACEBOOK_APP_ID.*16 decimal digits" "55555x5555555555"
  ENV FACEBOOK_APP_ID=55555x5555555555 BUGSANG_API_KEY=${good_hex} FACEBOOK_CLIENT_TOKEN=${good_hex}
      AMPLITUDE_KEY=${good_hex} ADJUST_API_KEY_IOS=${good_token} ADJUST_API_KEY_ANDROID=${good_token})
expect_stop(bad_file ADJUST_API_KEY_IOS "bad_file.env.*12 characters" "tooshort"
  FILE "BUGSANG_API_KEY=${good_hex}\nFACEBOOK_APP_ID=${good_digits}\nFACEBOOK_CLIENT_TOKEN=${good_hex}\nAMPLITUDE_KEY=${good_hex}\nADJUST_API_KEY_IOS=tooshort\nADJUST_API_KEY_ANDROID=${good_token}\n")

# --- Broken settings files and half sets.
expect_stop(unknown_key BUGSNAG_API_KEY "unknown key" "${good_hex}"
  FILE "# the table's spelling is BUGSANG\nBUGSNAG_API_KEY=${good_hex}\n")
expect_stop(not_a_line "not_a_line.env:3" "not a KEY=value line" "c0ffeec0ffee"
  FILE "# comment\n\nc0ffeec0ffee\n")
expect_stop(twice AMPLITUDE_KEY "given twice" ""
  FILE "AMPLITUDE_KEY=${good_hex}\nAMPLITUDE_KEY=${good_hex}\n")
expect_stop(half_set "ADJUST_API_KEY_IOS, ADJUST_API_KEY_ANDROID" "missing" ""
  DEFS -DBUGSANG_API_KEY=${good_hex} -DFACEBOOK_APP_ID=${good_digits} -DFACEBOOK_CLIENT_TOKEN=${good_hex}
       -DAMPLITUDE_KEY=${good_hex})

# --- Accepted settings.
expect_ok(none DEFS -DEXPECT_PLACEHOLDERS=TRUE
  -DEXPECT_BUGSANG_API_KEY=00000000000000000000000000000000 -DEXPECT_FACEBOOK_APP_ID=0000000000000000
  -DEXPECT_ADJUST_API_KEY_IOS=000000000000)
expect_ok(file_only
  FILE "# comment\r\n\r\nBUGSANG_API_KEY = \"${good_hex}\"\r\nFACEBOOK_APP_ID=${good_digits}\r\nFACEBOOK_CLIENT_TOKEN=${good_hex}\r\n  AMPLITUDE_KEY=${good_hex}\r\nADJUST_API_KEY_IOS=${good_token}\r\nADJUST_API_KEY_ANDROID=${good_token}"
  DEFS -DEXPECT_PLACEHOLDERS=FALSE -DEXPECT_BUGSANG_API_KEY=${good_hex} -DEXPECT_FACEBOOK_APP_ID=${good_digits})
expect_ok(precedence
  FILE "BUGSANG_API_KEY=${good_hex}\nFACEBOOK_APP_ID=1111111111111111\nFACEBOOK_CLIENT_TOKEN=${good_hex}\nAMPLITUDE_KEY=${good_hex}\nADJUST_API_KEY_IOS=${good_token}\nADJUST_API_KEY_ANDROID=${good_token}\n"
  ENV FACEBOOK_APP_ID=2222222222222222 ADJUST_API_KEY_IOS=envtoken0000 AMPLITUDE_KEY=
  DEFS -DFACEBOOK_APP_ID=3333333333333333 -DEXPECT_FACEBOOK_APP_ID=3333333333333333
       -DEXPECT_ADJUST_API_KEY_IOS=envtoken0000 -DEXPECT_AMPLITUDE_KEY=${good_hex} -DEXPECT_PLACEHOLDERS=FALSE)

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "secret resolution cases failed:${failures}")
endif()
message(STATUS "all secret resolution cases passed")

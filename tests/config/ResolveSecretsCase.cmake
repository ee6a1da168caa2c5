# One case of ValidateSecrets_test.cmake, run as a child `cmake -P`:
# resolves the secrets from -D variables, the environment and SECRETS_FILE as
# the build does, then checks the outcome against EXPECT_PLACEHOLDERS and
# EXPECT_<KEY> when given. Exits non-zero when resolution stops.
cmake_minimum_required(VERSION 3.24)
include(${SOURCE_DIR}/config/ValidateSecrets.cmake)

brivana_resolve_secrets("${SECRETS_FILE}")

if(DEFINED EXPECT_PLACEHOLDERS AND NOT BRIVANA_SECRETS_ARE_PLACEHOLDERS STREQUAL EXPECT_PLACEHOLDERS)
  message(FATAL_ERROR "placeholders: got ${BRIVANA_SECRETS_ARE_PLACEHOLDERS}, expected ${EXPECT_PLACEHOLDERS}")
endif()
foreach(key IN LISTS BRIVANA_SECRET_KEYS)
  if(DEFINED EXPECT_${key} AND NOT "${BRIVANA_SECRET_${key}}" STREQUAL "${EXPECT_${key}}")
    message(FATAL_ERROR "${key}: got '${BRIVANA_SECRET_${key}}', expected '${EXPECT_${key}}'")
  endif()
endforeach()
message(STATUS "resolved")

# The build's secret keys and tokens: where they come from and what form each
# must have. Included by config/CMakeLists.txt at configure time, and by the
# tests in `cmake -P` mode.
#
# Guarantees:
# - A value reaches the program only after it matched its form, so nothing but
#   lowercase letters and digits is ever written into the generated header.
# - No message prints a value: a bad one is named by its key and its expected
#   form only.
# - Either every secret is given or none is. With none, placeholders of the
#   right form that are plainly not real (all zeros) are used, and the
#   configure step says so.

set(BRIVANA_SECRET_KEYS
  BUGSANG_API_KEY FACEBOOK_APP_ID FACEBOOK_CLIENT_TOKEN
  AMPLITUDE_KEY ADJUST_API_KEY_IOS ADJUST_API_KEY_ANDROID)

# CMake's regular expressions have no {n}, so the forms are spelled out.
string(REPEAT "[0-9a-f]" 32 _brivana_hex32_regex)
string(REPEAT "[0-9]" 16 _brivana_digits16_regex)
string(REPEAT "[0-9a-z]" 12 _brivana_token12_regex)
set(_brivana_hex32_words "32 lowercase hexadecimal characters (0-9, a-f)")
set(_brivana_digits16_words "16 decimal digits")
set(_brivana_token12_words "12 characters, lowercase letters and digits")

function(_brivana_secret_form key out_kind)
  if(key MATCHES "^(BUGSANG_API_KEY|FACEBOOK_CLIENT_TOKEN|AMPLITUDE_KEY)$")
    set(${out_kind} hex32 PARENT_SCOPE)
  elseif(key STREQUAL "FACEBOOK_APP_ID")
    set(${out_kind} digits16 PARENT_SCOPE)
  elseif(key MATCHES "^ADJUST_API_KEY_(IOS|ANDROID)$")
    set(${out_kind} token12 PARENT_SCOPE)
  else()
    message(FATAL_ERROR "brivana: '${key}' is not a secret of the build configuration")
  endif()
endfunction()

# The placeholder of a key: its form filled with zeros.
function(brivana_secret_placeholder key out_var)
  _brivana_secret_form(${key} kind)
  if(kind STREQUAL "hex32")
    set(${out_var} "00000000000000000000000000000000" PARENT_SCOPE)
  elseif(kind STREQUAL "digits16")
    set(${out_var} "0000000000000000" PARENT_SCOPE)
  else()
    set(${out_var} "000000000000" PARENT_SCOPE)
  endif()
endfunction()

# Stops configuration when `value` does not have the form of `key`. `origin`
# says where the value came from (a file, the environment, -D).
function(brivana_validate_secret key value origin)
  _brivana_secret_form(${key} kind)
  # MATCHES on a quoted variable reference, so a value that happens to name a
  # variable is not dereferenced.
  if(NOT "${value}" MATCHES "^${_brivana_${kind}_regex}$")
    message(FATAL_ERROR
      "brivana: ${key} (from ${origin}) must be ${_brivana_${kind}_words}. "
      "The value given does not have that form; it is not shown here.")
  endif()
endfunction()

# Reads KEY=value lines from `path` into variables _brivana_file_<KEY> of the
# caller. Blank lines and lines starting with # are skipped; a value may be
# wrapped in double quotes. An unknown key or a line without '=' stops
# configuration, naming the line number (and the key) but never a value.
function(brivana_read_secrets_file path)
  file(READ "${path}" raw)
  string(REPLACE ";" "\\;" raw "${raw}")
  string(REPLACE "\n" ";" raw_lines "${raw}")
  set(number 0)
  foreach(line IN LISTS raw_lines)
    math(EXPR number "${number} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]*=(.*)$")
      message(FATAL_ERROR "brivana: ${path}:${number} is not a KEY=value line.")
    endif()
    set(key "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" value)
    if(value MATCHES "^\"(.*)\"$")
      set(value "${CMAKE_MATCH_1}")
    endif()
    if(NOT key IN_LIST BRIVANA_SECRET_KEYS)
      string(REPLACE ";" ", " known "${BRIVANA_SECRET_KEYS}")
      message(FATAL_ERROR "brivana: ${path}:${number}: unknown key ${key}. Known keys: ${known}.")
    endif()
    if(DEFINED _brivana_file_${key})
      message(FATAL_ERROR "brivana: ${path}:${number}: ${key} is given twice.")
    endif()
    set(_brivana_file_${key} "${value}")
    set(_brivana_file_${key} "${value}" PARENT_SCOPE)
  endforeach()
endfunction()

# Resolves every secret into BRIVANA_SECRET_<KEY> of the caller, and
# BRIVANA_SECRETS_ARE_PLACEHOLDERS to TRUE or FALSE.
#
# For each key the first source that gives it wins:
#   1. a variable of the key's name (-D on the cmake command line);
#   2. an environment variable of the key's name (an empty one counts as not
#      given, as CI systems set missing secrets to the empty text);
#   3. the settings file `path` (skipped when it does not exist).
function(brivana_resolve_secrets path)
  if(EXISTS "${path}")
    brivana_read_secrets_file("${path}")
  endif()
  set(given "")
  set(missing "")
  foreach(key IN LISTS BRIVANA_SECRET_KEYS)
    if(DEFINED ${key})
      set(value "${${key}}")
      set(origin "-D${key}")
    elseif(NOT "$ENV{${key}}" STREQUAL "")
      set(value "$ENV{${key}}")
      set(origin "the environment variable ${key}")
    elseif(DEFINED _brivana_file_${key})
      set(value "${_brivana_file_${key}}")
      set(origin "${path}")
    else()
      list(APPEND missing ${key})
      continue()
    endif()
    brivana_validate_secret(${key} "${value}" "${origin}")
    list(APPEND given ${key})
    set(BRIVANA_SECRET_${key} "${value}" PARENT_SCOPE)
  endforeach()

  if(given STREQUAL "")
    foreach(key IN LISTS BRIVANA_SECRET_KEYS)
      brivana_secret_placeholder(${key} placeholder)
      set(BRIVANA_SECRET_${key} "${placeholder}" PARENT_SCOPE)
    endforeach()
    set(BRIVANA_SECRETS_ARE_PLACEHOLDERS TRUE PARENT_SCOPE)
  elseif(NOT missing STREQUAL "")
    # Half a set is a mistake, not a development build: never ship a
    # placeholder beside real keys.
    string(REPLACE ";" ", " missing "${missing}")
    message(FATAL_ERROR
      "brivana: some build secrets are given but these are missing: ${missing}. "
      "Give all of them (see config/secrets.env.example) or none for a development build.")
  else()
    set(BRIVANA_SECRETS_ARE_PLACEHOLDERS FALSE PARENT_SCOPE)
  endif()
endfunction()

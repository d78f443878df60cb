# The v2eODM device handshake: the four seed words, the rule that picks one
# from the challenge, and the four generator polynomials. They are the
# maker's values; the defaults are placeholders, and a real UPS of the family
# passes the probe only when the build carries the maker's values. They go
# into one generated header that only the delivered library's values source
# includes; tests link values of their own.
set(KELO_V2EODM_SEEDS "0x0000,0x0000,0x0000,0x0000" CACHE STRING
    "v2eODM handshake: four 16-bit seed words, comma-separated")
set(KELO_V2EODM_POLYNOMIALS "0x0000,0x0000,0x0000,0x0000" CACHE STRING
    "v2eODM handshake: four 16-bit generator polynomials, in answer order")
set(KELO_V2EODM_SELECT "0,1,0" CACHE STRING
    "v2eODM handshake: challenge position (0-15), bit of the index's high bit, bit of its low bit (0-7)")

set(_kelo_word "(0[xX][0-9a-fA-F]+|[0-9]+)")
function(kelo_v2eodm_words name text out)
  if(NOT text MATCHES "^ *${_kelo_word} *, *${_kelo_word} *, *${_kelo_word} *, *${_kelo_word} *$")
    message(FATAL_ERROR "${name} must be four 16-bit numbers, comma-separated (got \"${text}\")")
  endif()
  string(REPLACE "," ";" words "${text}")
  set(result "")
  foreach(word IN LISTS words)
    string(STRIP "${word}" word)
    math(EXPR value "${word}" OUTPUT_FORMAT DECIMAL)
    if(value GREATER 65535)
      message(FATAL_ERROR "${name}: ${word} does not fit 16 bits")
    endif()
    math(EXPR hex "${value}" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND result "${hex}")
  endforeach()
  string(REPLACE ";" ", " result "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

kelo_v2eodm_words(KELO_V2EODM_SEEDS "${KELO_V2EODM_SEEDS}" KELO_V2EODM_SEED_WORDS)
kelo_v2eodm_words(KELO_V2EODM_POLYNOMIALS "${KELO_V2EODM_POLYNOMIALS}" KELO_V2EODM_POLYNOMIAL_WORDS)
if(NOT KELO_V2EODM_SELECT MATCHES "^ *([0-9]+) *, *([0-7]) *, *([0-7]) *$")
  message(FATAL_ERROR "KELO_V2EODM_SELECT must be three numbers: position 0-15, high bit 0-7, low bit 0-7 (got \"${KELO_V2EODM_SELECT}\")")
endif()
set(KELO_V2EODM_POSITION ${CMAKE_MATCH_1})
set(KELO_V2EODM_HIGH_BIT ${CMAKE_MATCH_2})
set(KELO_V2EODM_LOW_BIT ${CMAKE_MATCH_3})
if(KELO_V2EODM_POSITION GREATER 15)
  message(FATAL_ERROR "KELO_V2EODM_SELECT: the position ${KELO_V2EODM_POSITION} is not in 0-15")
endif()

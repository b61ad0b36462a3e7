# dialer-cli encrypt and decrypt undo each other, md5 prints the RFC 1321 digest, and a
# wrong call exits with 2.
execute_process(COMMAND ${CLI} encrypt "1001:2468" OUTPUT_VARIABLE hex RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT hex MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "encrypt failed: ${rc} '${hex}'")
endif()
execute_process(COMMAND ${CLI} decrypt "${hex}" OUTPUT_VARIABLE plain OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT plain STREQUAL "1001:2468")
  message(FATAL_ERROR "decrypt gave '${plain}'")
endif()
execute_process(COMMAND ${CLI} md5 "abc" OUTPUT_VARIABLE digest OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT digest STREQUAL "900150983cd24fb0d6963f7d28e17f72")
  message(FATAL_ERROR "md5 gave '${digest}'")
endif()
execute_process(COMMAND ${CLI} no-such-command RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "an unknown command exited with ${rc}")
endif()

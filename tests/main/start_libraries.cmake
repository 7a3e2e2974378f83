# The program opens libcurl and libsecret at their first use: the loader must not load them at start.
# Run with -DPROGRAM=path/to/tessradrop.
execute_process(COMMAND readelf -d "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf -d ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "NEEDED[^\n]*\\[(libcurl|libsecret|libssl)[^]]*\\]" linked "${dynamic}")
if(linked)
  message(FATAL_ERROR "loaded at start although opened at first use: ${linked}")
endif()

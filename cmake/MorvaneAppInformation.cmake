# The application's information table: the version the application reports
# and the two keys that switch crash diagnostics on. A default build gives
# no build number and neither diagnostics key, so diagnostics stay off; a
# release build passes them on the cmake command line.
set(MORVANE_BUILD_NUMBER "" CACHE STRING
  "Build number reported beside the version (CFBundleVersion); left out when empty")
set(MORVANE_DIAGNOSTICS_DSN "" CACHE STRING
  "Endpoint of the error-tracking service (MorvaneDiagnosticsDSN); left out when empty")
set(MORVANE_DIAGNOSTICS_ENVIRONMENT "" CACHE STRING
  "Reporting environment name (MorvaneDiagnosticsEnvironment); left out when empty")

# Appends one entry of the table to `entries` as C++ code: the value as a
# UTF-8 string literal with its backslashes, quotes and line ends escaped.
function(morvane_information_entry entries key value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  set(${entries} "${${entries}}    table.insert(QStringLiteral(\"${key}\"), QString::fromUtf8(\"${value}\"));\n"
    PARENT_SCOPE)
endfunction()

set(MORVANE_INFORMATION_ENTRIES "")
morvane_information_entry(MORVANE_INFORMATION_ENTRIES CFBundleShortVersionString "${PROJECT_VERSION}")
if(NOT MORVANE_BUILD_NUMBER STREQUAL "")
  morvane_information_entry(MORVANE_INFORMATION_ENTRIES CFBundleVersion "${MORVANE_BUILD_NUMBER}")
endif()
if(NOT MORVANE_DIAGNOSTICS_DSN STREQUAL "")
  morvane_information_entry(MORVANE_INFORMATION_ENTRIES MorvaneDiagnosticsDSN "${MORVANE_DIAGNOSTICS_DSN}")
endif()
if(NOT MORVANE_DIAGNOSTICS_ENVIRONMENT STREQUAL "")
  morvane_information_entry(MORVANE_INFORMATION_ENTRIES MorvaneDiagnosticsEnvironment
    "${MORVANE_DIAGNOSTICS_ENVIRONMENT}")
endif()

set(MORVANE_APP_INFORMATION_SOURCE ${PROJECT_BINARY_DIR}/generated/MorvaneAppInformation.cpp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/MorvaneAppInformation.cpp.in ${MORVANE_APP_INFORMATION_SOURCE} @ONLY)

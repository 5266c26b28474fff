# Nothing the application shows or orders may follow the user's locale: a
# suite given to morvane_add_locale_runs runs again under the C locale and
# under German and Turkish, whose number format, collation and case mapping
# differ from English. MORVANE_EXPECT_LOCALE makes the suite fail when the
# locale could not be put in force (its application object does that), so a
# missing locale never passes silently; the check is compiled into the suite.
#
#   morvane_add_locale_runs(<target> [SHARDS <n>] [ENVIRONMENT <variable=value>...])
#
# The runs are named <target>.locale.<locale> and get the ENVIRONMENT given
# besides the locale's own variables. With SHARDS, each locale's run is split
# by morvane_add_test_shards, into entries named
# <target>.locale.<locale>.shard<i>.
set(MORVANE_LOCALE_GUARD_SOURCE ${CMAKE_CURRENT_LIST_DIR}/LocaleEnvironmentTest.cpp)

function(morvane_add_locale_runs target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SHARDS" "ENVIRONMENT")
  target_sources(${target} PRIVATE ${MORVANE_LOCALE_GUARD_SOURCE})
  foreach(locale C de_DE.UTF-8 tr_TR.UTF-8)
    set(environment "LANG=${locale};LC_ALL=${locale};MORVANE_EXPECT_LOCALE=${locale};${arg_ENVIRONMENT}")
    if(arg_SHARDS)
      morvane_add_test_shards(${target} ${arg_SHARDS} NAME ${target}.locale.${locale} ENVIRONMENT ${environment})
    else()
      add_test(NAME ${target}.locale.${locale} COMMAND ${target})
      set_tests_properties(${target}.locale.${locale} PROPERTIES ENVIRONMENT "${environment}")
    endif()
  endforeach()
endfunction()

# Nothing the application shows or orders may follow the user's locale: a
# suite given to morvane_add_locale_runs runs again under the C locale and
# under German and Turkish, whose number format, collation and case mapping
# differ from English. MORVANE_EXPECT_LOCALE makes the suite fail when the
# locale could not be put in force (its application object does that), so a
# missing locale never passes silently; the check is compiled into the suite.
#
#   morvane_add_locale_runs(<target> [SHARDS <n>] [EXCLUDE <gtest patterns>]
#                           [ENVIRONMENT <variable=value>...])
#
# The runs are named <target>.locale.<locale> and get the ENVIRONMENT given
# besides the locale's own variables. With SHARDS, each locale's run is split
# by morvane_add_test_shards, into entries named
# <target>.locale.<locale>.shard<i>. EXCLUDE (gtest patterns joined by ':')
# leaves tests out of the locale runs; they still run in the plain run.
#
# Which tests run under the locales, and why. A locale run only pays where
# what a test checks could come out differently under another locale:
# numbers, sizes, dates and percentages written as text or read back from
# it, the order of sorted lists, case mapping (the Turkish dotless i), and
# the texts built from those. Three more runs of a test that checks nothing
# of the kind cost minutes and can catch nothing.
# - localization_tests: the catalogs, their plural forms and the strings
#   tables are the locale's own subject. The seeded and prefix mutations of
#   the strings tables are left out: they check only that every damaged
#   table ends in a table or a failure, and take most of the suite's time.
# - mvcore_tests: the formatting of the foundation, the view models and the
#   presentation values, which turn engine records into the texts and
#   orders the screens show; every test.
# - diagnostics_tests: the reports are JSON text with numbers; every test.
# - mvdesign_tests and its damaged-palette and monospace-alias programs:
#   colours and measures written as text; every test.
# - mvdesign_gallery_tests: the tables of tokens, type and metrics, the
#   specimens' texts and spoken values. Left out: the pages measured and
#   grabbed whole, and the gallery program's renders, which check geometry,
#   colours and that a render repeats itself.
# - mvfeatures_tests: the screens, which show the view models' texts, format
#   counts and sizes of their own, parse numbers and dates in the Old Files
#   filters and select by typed text. Left out: the preset catalog drawn to
#   PNG files (checked for size and visibility only) and the focus-ring walks
#   (every tab stop's ring and the order of the stops), about a third of the
#   suite's time.
# - morvane_backends_tests: the widget backends (the preview's texts and
#   facts, notifications, the announcer). The program's own test
#   (MorvaneBinaryTest) runs in the plain run only, in entries of its own:
#   what the window shows under the locales is the in-process tests' concern.
set(MORVANE_LOCALE_GUARD_SOURCE ${CMAKE_CURRENT_LIST_DIR}/LocaleEnvironmentTest.cpp)

function(morvane_add_locale_runs target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SHARDS;EXCLUDE" "ENVIRONMENT")
  target_sources(${target} PRIVATE ${MORVANE_LOCALE_GUARD_SOURCE})
  set(filter "")
  if(arg_EXCLUDE)
    set(filter "*-${arg_EXCLUDE}")
  endif()
  foreach(locale C de_DE.UTF-8 tr_TR.UTF-8)
    set(environment "LANG=${locale};LC_ALL=${locale};MORVANE_EXPECT_LOCALE=${locale};${arg_ENVIRONMENT}")
    if(arg_SHARDS)
      morvane_add_test_shards(${target} ${arg_SHARDS} NAME ${target}.locale.${locale} FILTER "${filter}"
        ENVIRONMENT ${environment})
    else()
      add_test(NAME ${target}.locale.${locale} COMMAND ${target})
      if(NOT filter STREQUAL "")
        list(APPEND environment "GTEST_FILTER=${filter}")
      endif()
      set_tests_properties(${target}.locale.${locale} PROPERTIES ENVIRONMENT "${environment}")
    endif()
  endforeach()
endfunction()

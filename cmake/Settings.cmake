# Build-time settings of the worker. A test build points them at the local
# stand-in services; the defaults are the public services. Each one is a cache
# entry and a constant of varn::settings in the generated Settings.h.

set(READLET_SETTING_DECLARATIONS "")

# readlet_setting(NAME VARIABLE TYPE DEFAULT HELP): the cache entry VARIABLE
# and the constant settings::NAME, a UTF-16 text for TYPE "text", else a
# number of that C++ type.
function(readlet_setting name variable type default help)
  set(${variable} "${default}" CACHE STRING "${help}")
  if(type STREQUAL "text")
    set(declaration "inline constexpr char16_t ${name}[] = u\"${${variable}}\";")
  else()
    set(declaration "inline constexpr ${type} ${name} = ${${variable}};")
  endif()
  set(READLET_SETTING_DECLARATIONS "${READLET_SETTING_DECLARATIONS}${declaration}\n" PARENT_SCOPE)
endfunction()

readlet_setting(BaiduCloudSite READLET_BAIDU_CLOUD_SITE text "https://ai.baidu.com"
  "Scheme and host of the Baidu AI cloud site")
readlet_setting(SogouPicSite READLET_SOGOU_PIC_SITE text "https://pic.sogou.com"
  "Scheme and host of the Sogou picture site")
readlet_setting(YoudaoDemoSite READLET_YOUDAO_DEMO_SITE text "https://aidemo.youdao.com"
  "Scheme and host of the Youdao AI demo site")
readlet_setting(BaiduTranslateSite READLET_BAIDU_TRANSLATE_SITE text "https://fanyi.baidu.com"
  "Scheme and host of the Baidu translation site")
readlet_setting(GoogleTranslateSite READLET_GOOGLE_TRANSLATE_SITE text "https://translate.google.cn"
  "Scheme and host of the Google Translate site")
readlet_setting(FetchUrlMarker READLET_FETCH_URL_MARKER text ".varnfetch."
  "Marker text: an argument holding it is fetched as an address")
# Every wait of one web exchange (resolve, connect, send, reply headers, body)
# is bounded, so a service that never answers cannot keep the worker alive:
# its watchdog cannot tick while the request blocks the thread. 30 s matches
# WinHTTP's usual send and receive limits; a test build shortens it so a
# stalled stand-in does not hold a test for half a minute. 0 leaves WinHTTP's
# defaults, under which Wine waits for reply headers forever.
readlet_setting(HttpTimeoutMs READLET_HTTP_TIMEOUT_MS unsigned "30000"
  "Time-out of each wait of the worker's HTTP client in ms (0: WinHTTP defaults)")
# The page fetcher's time-out in seconds, as the worker's two fetches pass
# it (the marker address and the Google fallback): 30 s shipped. A test build
# shortens it like READLET_HTTP_TIMEOUT_MS.
readlet_setting(FetchTimeoutSeconds READLET_FETCH_TIMEOUT_S int "30"
  "Time-out in seconds that the worker passes to its page fetches")

# Written only when its text changes, so a new configure rebuilds nothing.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/Settings.h @ONLY CONTENT
"// Generated from the CMake cache; see cmake/Settings.cmake.
#pragma once

namespace varn::settings {
@READLET_SETTING_DECLARATIONS@}  // namespace varn::settings
")

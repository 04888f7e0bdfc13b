# Build-time settings of the worker. A test build points them at the local
# stand-in services; the defaults are the public services.
set(READLET_BAIDU_CLOUD_SITE "https://ai.baidu.com" CACHE STRING "Scheme and host of the Baidu AI cloud site")
set(READLET_SOGOU_PIC_SITE "https://pic.sogou.com" CACHE STRING "Scheme and host of the Sogou picture site")
set(READLET_YOUDAO_DEMO_SITE "https://aidemo.youdao.com" CACHE STRING "Scheme and host of the Youdao AI demo site")
set(READLET_BAIDU_TRANSLATE_SITE "https://fanyi.baidu.com" CACHE STRING "Scheme and host of the Baidu translation site")
set(READLET_GOOGLE_TRANSLATE_SITE "https://translate.google.cn" CACHE STRING "Scheme and host of the Google Translate site")
set(READLET_FETCH_URL_MARKER ".varnfetch." CACHE STRING "Marker text: an argument holding it is fetched as an address")
# Every wait of one web exchange (resolve, connect, send, reply headers, body)
# is bounded, so a service that never answers cannot keep the worker alive:
# its watchdog cannot tick while the request blocks the thread. 30 s matches
# WinHTTP's usual send and receive limits; a test build shortens it so a
# stalled stand-in does not hold a test for half a minute. 0 leaves WinHTTP's
# defaults, under which Wine waits for reply headers forever.
set(READLET_HTTP_TIMEOUT_MS "30000" CACHE STRING "Time-out of each wait of the worker's HTTP client in ms (0: WinHTTP defaults)")

# The page fetcher's time-out in seconds, as the worker's two fetches pass
# it (the marker address and the Google fallback): 30 s shipped. A test build
# shortens it like READLET_HTTP_TIMEOUT_MS.
set(READLET_FETCH_TIMEOUT_S "30" CACHE STRING "Time-out in seconds that the worker passes to its page fetches")

configure_file(${CMAKE_CURRENT_LIST_DIR}/Settings.h.in ${CMAKE_BINARY_DIR}/generated/Settings.h @ONLY)

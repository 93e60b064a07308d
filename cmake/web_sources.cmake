# The browser host's parts that know nothing of the browser, relative to the
# source root, one file a line: built natively for the tests and into the page.
set(ifsdrift_web_sources
  hosts/web/page_parameters.cpp
  hosts/web/screen_paint.cpp
  hosts/web/web_keys.cpp
  hosts/web/page_host.cpp
  hosts/web/page_picture.cpp
  hosts/web/page_replays.cpp
)

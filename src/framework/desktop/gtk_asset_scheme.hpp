#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace dornavelt::framework {

// Serves the embedded files at the app's origin through the app's URI scheme, registered secure (the page is a
// secure context) and CORS-enabled (module scripts and fetch work); any other address of the scheme is not found.
void register_asset_scheme(WebKitWebContext* context);

}  // namespace dornavelt::framework

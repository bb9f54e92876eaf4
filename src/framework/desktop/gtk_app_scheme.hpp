#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace dornavelt::framework {

class HeldAnswers;

// Serves the embedded files and the held answers at the app's origin through the app's URI scheme, registered secure
// (the page is a secure context) and CORS-enabled (module scripts and fetch work); any other address of the scheme
// is not found. `held` outlives the context.
void register_app_scheme(WebKitWebContext* context, HeldAnswers& held);

}  // namespace dornavelt::framework

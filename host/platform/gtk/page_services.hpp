#pragma once

namespace lumadoc::host::gtk {

// The script installed in every page before the page's own scripts.
const char* page_services_script();

} // namespace lumadoc::host::gtk

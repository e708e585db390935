// Makes the shell's own pages and dialogs reachable from the main page: the
// system options and their password page, About, the tip of the day, the
// backup dialog and reminder, the copy window, the share reminder and the
// spectroradiometer test window. The start-up calls it once.
#pragma once

namespace modShellPages {
void RegisterPages();
// Removes them again (tests).
void UnregisterPages();
} // namespace modShellPages

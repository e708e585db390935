// The hourglass while a page works: the wait cursor is shown for the life of
// the object (nested objects keep it until the outermost ends).
#pragma once

class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    // True while any WaitCursor lives.
    static bool IsShown();
};

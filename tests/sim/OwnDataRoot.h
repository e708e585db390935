// The data root of this test process (see OwnDataRoot.cpp).
#pragma once

namespace SimTest {

// Puts KESTREL_ROOT back to the process's own data root, after a test that
// set a root of its own.
void RestoreProcessDataRoot();

}  // namespace SimTest

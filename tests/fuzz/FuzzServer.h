// Server state for the fuzz targets of the server's file readers: the values
// of a simulated Kestrel 7 below the fuzz data root, set once per process.
#pragma once

#include <QString>

namespace kestrel::fuzz {

void InitServerState();
// The application-data folder (…/CommonAppData/Quorvane/) and its data root.
QString AppDir();
QString DataDir();

} // namespace kestrel::fuzz

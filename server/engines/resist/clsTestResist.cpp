#include "server/engines/resist/clsTestResist.h"

clsTestResist::clsTestResist() = default;
clsTestResist::~clsTestResist() = default;

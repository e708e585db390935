#include "server/engines/heating/clsAuxFcns.h"

clsAuxFcns::clsAuxFcns() = default;
clsAuxFcns::~clsAuxFcns() = default;

#include "server/io/serial/clsCommPartHandler.h"

clsCommPartHandler::clsCommPartHandler() = default;
clsCommPartHandler::~clsCommPartHandler() = default;

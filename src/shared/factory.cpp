#include "shared/block.h"

const BlockPayload factory_defaults = Q_BUILTIN_PAYLOAD;

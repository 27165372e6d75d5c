#include <QString>
#include "platform/serial_port.h"
#include <vector>

#include "view/chart.h"
#include "shell/main_frame.h"
#include <QWidget>

// The test program's QGuiApplication (see QtEnvironment.h).
#include "QtEnvironment.h"

/*
 * Defines the shared flags and counters, cleared at program start.
 */
#include "app/app_globals.h"

bool fileDocumentOpen = false;
int loadedFromFile = 0;
int g_openViewCount = 0;
int g_skipClosePrompt = 0;

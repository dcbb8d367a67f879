#include "Brightloom_SavedGameTestSupport.h"

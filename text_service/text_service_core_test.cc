#include "text_service/text_service_core.h"

#include <gtest/gtest.h>

int main_placeholder;

#include "app/driver.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
    egsa::ConsoleMain(egsa::platform::ArgumentList(argc, argv));
    return 0;
}

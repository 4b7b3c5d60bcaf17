/*
 * Builds 63 names, 21 per family with both 0 and 20 included, without checking that a device
 * exists.
 */
#include <string>
#include <vector>

#include "serial/port_names.h"

namespace vardelo::serial {

std::vector<std::string> candidate_port_names() {
    std::vector<std::string> names;
    for (const char* family : {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"}) {
        for (int number = 0; number <= 20; ++number) names.push_back(family + std::to_string(number));
    }
    return names;
}

}  // namespace vardelo::serial

/*
 * Builds 20 names in ascending order, counting from 1, without checking that a port exists.
 */
#include <string>
#include <vector>

#include "serial/port_names.h"

namespace vardelo::serial {

std::vector<std::string> candidate_port_names() {
    std::vector<std::string> names;
    for (int number = 1; number <= 20; ++number) names.push_back("Com" + std::to_string(number));
    return names;
}

}  // namespace vardelo::serial

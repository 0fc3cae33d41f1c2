// Another program of the user that holds the hardware claim: hardware_claim_holder <name>
// [owner]. It says "held" (or "shared" when the claim was taken already) and keeps the
// claim until its input ends or it is killed.
#include <iostream>
#include <string>

#include "app/acquisition_ui/controller/startup/MutexHolder.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::u16string name, owner;
    for (const char* at = argv[1]; *at; ++at)
        name.push_back(static_cast<char16_t>(*at));
    for (const char* at = argc > 2 ? argv[2] : ""; *at; ++at)
        owner.push_back(static_cast<char16_t>(*at));
    Kel::MutexHolder holder{Kel::String(std::u16string_view(name)), Kel::String(std::u16string_view(owner))};
    std::cout << (holder.IsShared() ? "shared" : "held") << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

// Leaks one framework object or logs one framework assertion, so that the test run can prove that both
// print the line that fails a test.
#include <juce_core/juce_core.h>

#include <cstring>

int main (int argc, char** argv)
{
    if (argc > 1 && std::strcmp (argv[1], "leak") == 0)
        new juce::MemoryBlock (16); // reported by the leak detector when the program ends

    if (argc > 1 && std::strcmp (argv[1], "assert") == 0)
        jassertfalse;

    return 0;
}

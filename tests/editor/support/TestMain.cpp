// GoogleTest as the body of a JUCE application.
#include "EditorTestApp.h"

#include <gtest/gtest.h>

int editor_test::runProgram (const juce::StringArray& arguments)
{
    auto all = arguments;
    // Inserted as argv[0], which GoogleTest takes as the program name before parsing flags from
    // the rest.
    all.insert (0, "tests");
    std::vector<char*> argv;

    for (auto& argument : all)
        argv.push_back (const_cast<char*> (argument.toRawUTF8()));

    int argc = (int) argv.size();
    // The terminating null is added after argc is taken, as in a real argv.
    argv.push_back (nullptr);
    testing::InitGoogleTest (&argc, argv.data());
    return RUN_ALL_TESTS();
}

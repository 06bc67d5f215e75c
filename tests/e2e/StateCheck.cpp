// Seeds and checks the standalone application's settings file: its "filterState" key holds the processor's
// state chunk in the framework's base-64 form.
//   StateCheck seed <settings file>    writes a settings file whose state holds a known pattern and ui text
//   StateCheck check <settings file>   succeeds when the saved state is a chunk that holds them
#include "Processorbw.h"

#include <iostream>

namespace
{
const juce::String knownPattern = R"({"v":1,"bars":2,"len":3840,"bpm":96,"style":"drill","notes":[[0,240,38,110,0],[960,120,41,90,1]]})";
const juce::String knownUi = R"({"v":1,"style":"drill","bars":2})";

juce::PropertiesFile::Options fileOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

int seed (const juce::File& file)
{
    juce::MemoryBlock chunk;
    BoomwrightProcessor processor;
    processor.setPattern (knownPattern);
    processor.setUiState (knownUi);
    processor.getStateInformation (chunk);

    file.getParentDirectory().createDirectory();
    juce::PropertiesFile settings (file, fileOptions());
    settings.setValue ("filterState", chunk.toBase64Encoding());
    return settings.saveIfNeeded() ? 0 : 1;
}

int check (const juce::File& file)
{
    juce::PropertiesFile settings (file, fileOptions());
    juce::MemoryBlock chunk;

    if (! chunk.fromBase64Encoding (settings.getValue ("filterState")) || chunk.isEmpty())
    {
        std::cerr << "no filterState in " << file.getFullPathName() << "\n";
        return 1;
    }

    BoomwrightProcessor processor;
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

    juce::MemoryBlock written;
    processor.getStateInformation (written);

    if (processor.getPatternJson() != knownPattern || processor.getUiJson() != knownUi || written != chunk)
    {
        std::cerr << "the saved state is not the chunk of the seeded pattern and ui text\n";
        return 1;
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::String mode (argv[1]);
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    return mode == "seed" ? seed (file) : mode == "check" ? check (file) : 2;
}

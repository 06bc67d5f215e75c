// The built Boomwright.vst3 as a host sees it: description, parameters, layouts, presets.
#include "../native/engine/ExpectedTables.h"
#include "HostSupport.h"
#include "MessageThread.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include <array>

namespace
{
using host_support::bundlePath;
using host_support::eventually;
using host_support::loadPlugin;

using engine_test::expectedParameters;
using engine_test::expectedPresets;

// Maps a host's normalised 0..1 value linearly onto the row's plain range. For example, tune from
// -12 to 12 at 0.5 gives -12 + 0.5 * 24 = 0.
float plainValue (const engine_test::ExpectedParameter& row, float normalised)
{
    return row.minimum + normalised * (row.maximum - row.minimum);
}

/** One instance shared by the suite's tests. */
class HostedPlugin : public ::testing::Test
{
protected:
    // Runs once before the suite's first test. When the bundle is absent, instance stays null, so
    // that SetUp can fail each test with a message instead of the suite stopping here.
    static void SetUpTestSuite()
    {
        if (bundlePath().exists())
            instance = loadPlugin (&description);
    }

    // The check is repeated per test because a failure in SetUpTestSuite does not stop the tests.
    // Each ASSERT here ends only the current test.
    void SetUp() override
    {
        ASSERT_TRUE (bundlePath().exists()) << "BOOMWRIGHT_VST3 must name the built bundle";
        ASSERT_NE (instance, nullptr);
    }

    // Not bounds-checked: callers must already know the index is below getParameters().size(), as
    // ListsTheNineParametersFirstThenBypass asserts before using it.
    juce::AudioProcessorParameter& parameter (int index) { return *instance->getParameters()[index]; }

    static inline juce::PluginDescription description;
    // Owned by host_support's list, not by the fixture. It is never deleted here and stays valid
    // until destroyLoadedPlugins runs after the message loop.
    static inline juce::AudioPluginInstance* instance = nullptr;
};
} // namespace

TEST_F (HostedPlugin, DescribesItselfAsTheBoomwrightInstrument)
{
    EXPECT_EQ (description.name, "Boomwright");
    EXPECT_EQ (description.manufacturerName, "Quillrock");
    EXPECT_EQ (description.version, "0.2.0");
    EXPECT_EQ (description.category, "Instrument|Generator");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_TRUE (instance->producesMidi());
}

TEST_F (HostedPlugin, ListsTheNineParametersFirstThenBypass)
{
    const auto& parameters = instance->getParameters();
    // Strictly greater, because at least the bypass parameter must follow the expected rows.
    ASSERT_GT (parameters.size(), (int) expectedParameters.size());

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& row = expectedParameters[i];
        auto& p = parameter ((int) i);
        SCOPED_TRACE (row.name);

        EXPECT_EQ (p.getName (64), row.name);
        EXPECT_EQ (p.getLabel(), row.label);
        // Both the default and the current value are compared, so a freshly loaded instance must
        // already sit at its defaults.
        EXPECT_NEAR (plainValue (row, p.getDefaultValue()), row.defaultValue, 1.0e-3);
        EXPECT_NEAR (plainValue (row, p.getValue()), row.defaultValue, 1.0e-3);

        // The first two rows are choice parameters whose text is a name, not a number, so the
        // numeric range check skips them. They are checked by name after the loop.
        if (i < 2)
            continue;

        EXPECT_NEAR (p.getText (0.0f, 32).getFloatValue(), row.minimum, 1.0e-4);
        EXPECT_NEAR (p.getText (1.0f, 32).getFloatValue(), row.maximum, 1.0e-3);
    }

    // Six steps place the presets at normalised i / 5, so preset 3 sits at 0.6 and preset 5 at
    // 1.0.
    EXPECT_EQ (parameter (0).getNumSteps(), 6);
    for (size_t i = 0; i < expectedPresets.size(); ++i)
        EXPECT_EQ (parameter (0).getText ((float) i / 5.0f, 32), expectedPresets[i].name);
    EXPECT_EQ (parameter (1).getNumSteps(), 2);
    EXPECT_EQ (parameter (1).getText (0.0f, 32), "Off");
    EXPECT_EQ (parameter (1).getText (1.0f, 32), "On");

    auto bypassIndex = -1;

    // Scans every parameter and keeps the last match. The bypass must come after index 8, that is,
    // after the nine product parameters.
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters[i]->getName (64) == "Bypass")
            bypassIndex = i;

    EXPECT_GT (bypassIndex, 8);
}

TEST_F (HostedPlugin, AcceptsMonoAndStereoOutputOnly)
{
    // A layout with no input buses and one output bus of the given set, as an instrument without
    // inputs would be offered.
    const auto layoutWith = [] (const juce::AudioChannelSet& output) {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (output);
        return layout;
    };

    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1())));
}

TEST_F (HostedPlugin, MovingThePresetParameterAppliesItsRow)
{
    const auto& longRow = expectedPresets[3].values;

    // The row's values are applied by the plug-in, not necessarily before this call returns, hence
    // the polling through eventually below.
    parameter (0).setValueNotifyingHost (3.0f / 5.0f);

    const auto rowApplied = [&] {
        for (size_t i = 0; i < longRow.size(); ++i)
        {
            // Preset rows hold values only for parameters from index 2 onwards, so entry i of a
            // row belongs to parameter i + 2.
            const auto& row = expectedParameters[i + 2];

            // A tolerance of 0.01 in plain units absorbs the float round trip through the
            // normalised value.
            if (std::abs (plainValue (row, parameter ((int) i + 2).getValue()) - longRow[i]) > 1.0e-2f)
                return false;
        }

        return true;
    };

    EXPECT_TRUE (eventually (rowApplied));
    EXPECT_EQ (parameter (0).getCurrentValueAsText(), "Long");
}

TEST_F (HostedPlugin, NamesItsOneProgram)
{
    // A VST3 host reads program names through the plug-in's unit information, which JUCE's hosting does not
    // show for a plug-in with one program: ask the component for it directly.
    struct ComponentFinder final : juce::ExtensionsVisitor
    {
        // getExtensions calls this only for a VST3-hosted instance, so a null component after the
        // visit means the instance is not VST3.
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } finder;

    instance->getExtensions (finder);
    ASSERT_NE (finder.component, nullptr);

    const Steinberg::TUID unitInfoId = INLINE_UID (0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1); // IUnitInfo
    Steinberg::Vst::IUnitInfo* units = nullptr;
    // By VST3 convention a successful queryInterface adds a reference to the returned interface,
    // which the release at the end balances.
    ASSERT_EQ (finder.component->queryInterface (unitInfoId, reinterpret_cast<void**> (&units)), Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);

    EXPECT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    EXPECT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    // The buffer was zero-initialised, so the UTF-16 name is terminated even when the plug-in
    // writes fewer than 128 units.
    const juce::String programName (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name)));
    EXPECT_EQ (programName.toStdString(), "Boomwright");

    units->release();
}

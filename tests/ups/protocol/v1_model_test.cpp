// The v1 models: the default conversions and adjustments, the three lines
// and the registry.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/v1models.h"
#include "ups/protocol/v1_model.h"
#include "ups/protocol/v1_quillmark.h"
#include "ups/protocol/v1_rackwarden.h"
#include "ups/protocol/v1_registry.h"
#include "ups/protocol/v1_tessel99.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {
namespace {

// The order of the pairs has no effect on the order in which a model reads them, since the walk
// goes by sorted property name.
Properties Props(std::initializer_list<std::pair<const char*, std::string>> pairs)
{
    Properties props;
    for (const auto& pair : pairs) {
        props.Add(pair.first, pair.second);
    }
    return props;
}

// A basic model whose runtime table is tbTime0 (full runtime 1800).
class Time0Model : public BasicModel {
public:
    // The base class must be named: this override hides the overload that takes an index.
    const _XY* TableRuntime() const override { return BasicModel::TableRuntime(0); }
};

// TurnOut goes from a step to a value and TurnIn from a value to a step. Steps and values beyond
// the table are held at its end row, so -5 still gives 131 and 16 still gives -7. With no
// operate-voltage table, the step itself is returned.
TEST(V1BasicModel, EepromStepsAndValues)
{
    BasicModel model;
    EXPECT_EQ(141, model.TurnOutInputHi(7));  // beyond the last row
    EXPECT_EQ(1, model.TurnInInputHi(137));
    EXPECT_EQ(131, model.TurnOutInputHi(-5));
    EXPECT_EQ(-7, model.TurnInBatteryLo(16));
    EXPECT_EQ(115, model.TurnOutBatteryOut(1));
    EXPECT_EQ(43, model.TurnOutOperateVolt(43));
    EXPECT_EQ(nullptr, model.TableOperateVolt());
}

// Status bytes turn into thousandths: 197 is a capacity of 100000, or 100 %, and 255 a battery
// voltage of 13800, or 13.8 V. Bytes up to 151 on the capacity scale mean empty.
TEST(V1BasicModel, MeasurementsFromStatusBytes)
{
    BasicModel model;
    EXPECT_EQ(0, model.TurnOutCapacity(151));
    EXPECT_EQ(100000, model.TurnOutCapacity(197));
    EXPECT_EQ(10000, model.TurnOutBatteryVolt(100));
    EXPECT_EQ(13800, model.TurnOutBatteryVolt(255));
    EXPECT_EQ(95000, model.TurnOutInputVolt(98));
    EXPECT_EQ(30000, model.TurnOutTemperature(136));
    EXPECT_EQ(60000, model.TurnOutFrequency(178));
    // Load: the utility sub-table, then the battery one.
    EXPECT_EQ(100000, model.TurnOutLoad(50));
    // The load table is chosen by the last power-failure property the model received, not by an
    // argument, so the same byte 50 now reads 94330 instead of 100000.
    ASSERT_TRUE(model.SetProperties(Props({{Property::POWER_FAILURE, "1"}})));
    EXPECT_EQ(94330, model.TurnOutLoad(50));
}

TEST(V1BasicModel, OutputVoltageFollowsTheAvrGain)
{
    BasicModel model;
    ASSERT_TRUE(model.SetProperties(Props({{Property::NATION, "4"},
                                           {Property::AVR_SUPPORT, "1"},
                                           {Property::AVR_LEVEL, "1"},
                                           {Property::INPUT_VOLT, "115000"}})));
    EXPECT_EQ(100000, model.TurnOutOutputVolt(0));
    // The argument is 0 in both AdjustOutputVolt calls, so the results come from the properties:
    // the input voltage on utility, and on battery the configured output, given in whole volts and
    // scaled from 120 to 120000.
    EXPECT_EQ(115000, model.AdjustOutputVolt(0));
    ASSERT_TRUE(model.SetProperties(Props({{Property::POWER_FAILURE, "1"}, {Property::BATTERY_OUTOUT_VOLT, "120"}})));
    EXPECT_EQ(120000, model.AdjustOutputVolt(0));
}

TEST(V1BasicModel, RuntimeFromTheChainOfLoadKeys)
{
    Time0Model model;
    ASSERT_TRUE(model.SetProperties(Props({{Property::LOAD, "52000"}})));
    // A share is in ten-thousandths of the full runtime: 2361 * 1800 / 10000 = 424.98, truncated
    // to 424. The capacity argument is in thousandths of a percent, here 59 %.
    EXPECT_EQ(424, model.TurnOutRuntime(59000));  // share 2361 of 1800 s
    // Load 50 % lies between the keys 48 and 52: the shares are interpolated.
    Time0Model at48;
    ASSERT_TRUE(at48.SetProperties(Props({{Property::LOAD, "48000"}})));
    Time0Model at50;
    ASSERT_TRUE(at50.SetProperties(Props({{Property::LOAD, "50000"}})));
    const int r48 = at48.TurnOutRuntime(59000);
    const int r50 = at50.TurnOutRuntime(59000);
    // Only the order is checked: more load must mean less runtime, with 50 % strictly between its
    // two neighbouring keys.
    EXPECT_GT(r48, r50);
    EXPECT_GT(r50, 424);
    // Loads and capacities outside 0..100 % are held at the ends.
    Time0Model heavy;
    ASSERT_TRUE(heavy.SetProperties(Props({{Property::LOAD, "250000"}})));
    // A load of 250 % counts as 100 %, and so does a capacity of 150 %. The share of 306 gives 306
    // * 1800 / 10000 = 55.08, so 55. A negative capacity counts as empty and gives no runtime.
    EXPECT_EQ(55, heavy.TurnOutRuntime(150000));  // share 306 of 1800 s
    EXPECT_EQ(0, heavy.TurnOutRuntime(-5000));
}

TEST(V1BasicModel, NationCodeStopsTheWalk)
{
    BasicModel model;
    // "nation" sorts before "power failure" and "testing": they stay unread.
    EXPECT_FALSE(model.SetProperties(
        Props({{Property::NATION, "8"}, {Property::POWER_FAILURE, "1"}, {Property::TESTING, "1"}})));
    EXPECT_EQ(100000, model.TurnOutLoad(50));  // still on the utility table
    // A code that is not a number is refused like an unknown one. Neither prevents a later valid
    // code from selecting its tables.
    EXPECT_FALSE(model.SetProperties(Props({{Property::NATION, "x"}})));
    EXPECT_TRUE(model.SetProperties(Props({{Property::NATION, "16"}})));
    EXPECT_EQ(BasicModel::tbInputHiEu, model.TableInputHi());
}

// The calls build on one another, because the filter remembers the last reported value. A step of
// 5 V is held back once and accepted when it is repeated, while 15 V exceeds the limit and passes
// immediately.
TEST(V1BasicModel, FiltersHoldBackAJumpOnce)
{
    BasicModel model;
    EXPECT_EQ(230000, model.AdjustInputVolt(230000));
    EXPECT_EQ(230000, model.AdjustInputVolt(235000));
    EXPECT_EQ(235000, model.AdjustInputVolt(235000));
    EXPECT_EQ(250000, model.AdjustInputVolt(250000));  // more than 10 V: at once
}

// While a self-test runs, a reported failure is suppressed, and since the model is then on utility
// the low-battery flag is suppressed too. Once testing is 0 and a power failure is set, both flags
// pass through unchanged.
TEST(V1Lines, QuillmarkHidesASelfTestAndBatteryLowOnUtility)
{
    Quillmark model;
    ASSERT_TRUE(model.SetProperties(Props({{Property::TESTING, "1"}})));
    EXPECT_FALSE(model.AdjustPowerFail(true));
    EXPECT_FALSE(model.AdjustBatteryLow(true));
    ASSERT_TRUE(model.SetProperties(Props({{Property::TESTING, "0"}, {Property::POWER_FAILURE, "1"}})));
    EXPECT_TRUE(model.AdjustPowerFail(true));
    EXPECT_TRUE(model.AdjustBatteryLow(true));
    // 145 lies above 141, the highest value of the default table, so it can only come from this
    // line's own table.
    EXPECT_EQ(145, model.TurnOutInputHi(0));
}

TEST(V1Lines, RackwardenPicksItsVoltageSet)
{
    struct Case {
        const char* nation;
        const char* operate;
        int inputHiAtTop;  // step 0 of the high-transfer table
    };
    // Nation and configured voltage together select the table. For nation 16 the value 199 gives
    // the same result as 230, and nations 0 and 4 agree at 115.
    const Case cases[] = {
        {"16", "230", 280}, {"16", "199", 280}, {"16", "220", 268}, {"16", "208", 253},
        {"0", "115", 147},  {"4", "115", 147},  {"0", "127", 150}, {"0", "100", 123},
    };
    for (const Case& c : cases) {
        Rackwarden model;
        ASSERT_TRUE(model.SetProperties(Props({{Property::NATION, c.nation}, {Property::CONFIG_OPERATE_VOLT, c.operate}})));
        EXPECT_EQ(c.inputHiAtTop, model.TurnOutInputHi(0)) << c.nation << " " << c.operate;
    }
    Rackwarden model;
    // With no configured voltage, nation 16 alone selects a 230 V set: step 1 is 240 V and 208 V
    // is step -2.
    ASSERT_TRUE(model.SetProperties(Props({{Property::NATION, "16"}})));
    EXPECT_EQ(230, model.TurnOutOperateVolt(5));  // no row: the nominal voltage
    EXPECT_EQ(240, model.TurnOutOperateVolt(1));
    EXPECT_EQ(-2, model.TurnInOperateVolt(208));
    EXPECT_EQ(55200, model.TurnOutBatteryVolt(100));
}

// One status record's worth of Rackwarden power-failure reporting.
bool Record(Rackwarden& model, bool failure, int inputVolts, int frequency)
{
    // The order matters. The failure flag is decided first, from the samples of earlier records,
    // and goes back into the model as a property. Only then are this record's voltage and
    // frequency stored, so they first count for the next record.
    const bool reported = model.AdjustPowerFail(failure);
    Properties props;
    props.Add(Property::POWER_FAILURE, reported);
    model.SetProperties(props);
    model.AdjustInputVolt(inputVolts);
    model.AdjustFrequency(frequency);
    return reported;
}

TEST(V1Lines, RackwardenSettlesBeforeReportingUtility)
{
    Rackwarden model;
    // The transfer limits are in whole volts, while the measured voltages are in thousandths, so
    // 230000 lies between 160 and 280.
    ASSERT_TRUE(model.SetProperties(
        Props({{Property::INPUT_LO_TRANSFER, "160"}, {Property::INPUT_HI_TRANSFER, "280"}})));
    EXPECT_TRUE(Record(model, true, 230000, 50000));
    // Utility back, voltages in range, frequency steady: four more failure
    // records, utility from the fifth.
    for (int i = 0; i < 4; ++i) {
        // These are still reported as failures although the input says utility. The count must run
        // through four such records before the fifth is believed.
        EXPECT_TRUE(Record(model, false, 230000, 50000)) << i;
    }
    EXPECT_FALSE(Record(model, false, 230000, 50000));
    EXPECT_FALSE(Record(model, false, 230000, 50000));

    // A recent input voltage outside the limits: utility at once.
    Rackwarden outside;
    ASSERT_TRUE(outside.SetProperties(
        Props({{Property::INPUT_LO_TRANSFER, "160"}, {Property::INPUT_HI_TRANSFER, "280"}})));
    EXPECT_TRUE(Record(outside, true, 300000, 50000));
    // The 300 V stored by the record before lies above the limit of 280, so the settling time is
    // skipped.
    EXPECT_FALSE(Record(outside, false, 230000, 50000));

    // Frequency samples spread over 0.1 Hz: a failure again.
    Rackwarden unsteady;
    ASSERT_TRUE(unsteady.SetProperties(
        Props({{Property::INPUT_LO_TRANSFER, "160"}, {Property::INPUT_HI_TRANSFER, "280"}})));
    EXPECT_TRUE(Record(unsteady, true, 230000, 50000));
    // The sample 50300 is stored only after this record has been decided. The next record then
    // sees a spread of 0.3 Hz.
    EXPECT_TRUE(Record(unsteady, false, 230000, 50300));
    EXPECT_TRUE(Record(unsteady, false, 230000, 50000));  // samples 50000 and 50300
}

TEST(V1Lines, Tessel99UsesItsOwnLoadAndRuntimeTables)
{
    Tessel99 model;
    EXPECT_EQ(BasicModel::tbTime0, model.TableRuntime());
    EXPECT_EQ(200000, model.TurnOutLoad(66));
    Tessel99Time1 other;
    EXPECT_EQ(BasicModel::tbTime1, other.TableRuntime());
}

// Names starting with KJ, with TD or TJ, and with anything else must map to the three lines, 10,
// 14 and 12 of them, which add up to the 36 entries. CreateModel hands ownership to the caller,
// hence the unique_ptr.
TEST(V1Registry, NamesAndLines)
{
    ASSERT_EQ(36u, g_Models.size());
    int quillmark = 0;
    int rackwarden = 0;
    int tessel = 0;
    int finalE = 0;
    for (const ModelEntry& entry : g_Models) {
        const std::string name = entry.Name();
        EXPECT_TRUE(IsSupported(name)) << name;
        std::unique_ptr<Model> model(CreateModel(name));
        ASSERT_NE(nullptr, model) << name;
        // The rating is the name's first run of digits.
        EXPECT_NE(std::string::npos, name.find_first_of("0123456789")) << name;
        if (name.rfind("KJ", 0) == 0) {
            EXPECT_NE(nullptr, dynamic_cast<Quillmark*>(model.get())) << name;
            ++quillmark;
        } else if (name.rfind("TD", 0) == 0 || name.rfind("TJ", 0) == 0) {
            EXPECT_NE(nullptr, dynamic_cast<Rackwarden*>(model.get())) << name;
            ++rackwarden;
            // Counted only within this line: half of its 14 names end in E.
            finalE += name.back() == 'E' ? 1 : 0;
        } else {
            EXPECT_NE(nullptr, dynamic_cast<Tessel99*>(model.get())) << name;
            ++tessel;
        }
        const int full = model->GetTable().FullRuntime();
        EXPECT_TRUE(full == 1800 || (full >= 3600 && full <= 12600)) << name;
    }
    EXPECT_EQ(10, quillmark);
    EXPECT_EQ(14, rackwarden);
    EXPECT_EQ(7, finalE);
    EXPECT_EQ(12, tessel);
    const std::string first = g_Models[0].Name();
    std::string lower = first;
    // Lookup is case-sensitive, so changing one letter to lower case is enough to miss.
    lower[0] = 'k';
    EXPECT_EQ(nullptr, CreateModel(lower));
    // Blanks are not trimmed during lookup, so a name from an identity record has to lose its
    // padding before it gets here.
    EXPECT_FALSE(IsSupported(first + " "));
    EXPECT_EQ(nullptr, CreateModel(first + " "));
    EXPECT_FALSE(IsSupported(""));
    for (const int code : {37, 39, 41, 43}) {
        EXPECT_TRUE(IsSupported(ModelNameOfCode(code))) << code;
    }
    EXPECT_EQ("", ModelNameOfCode(40));
}

TEST(V1Registry, AgreesWithThePublishedTable)
{
    for (std::size_t i = 0; i < g_Models.size(); ++i) {
        // One index serves both tables, so V1_MODELS must list the models in registry order and
        // have at least as many rows.
        const test::V1ModelText& row = test::V1_MODELS[i];
        EXPECT_EQ(row.name, g_Models[i].Name()) << i;
        std::unique_ptr<Model> model(g_Models[i].CreateObject());
        EXPECT_EQ(row.fullRuntime, model->GetTable().FullRuntime()) << row.name;
        // Copied into a std::string so that the comparisons below compare text. Exactly one cast
        // may succeed for each row, so no line may derive from another.
        const std::string line = row.line;
        EXPECT_EQ(line == "Quillmark", dynamic_cast<Quillmark*>(model.get()) != nullptr) << row.name;
        EXPECT_EQ(line == "Rackwarden", dynamic_cast<Rackwarden*>(model.get()) != nullptr) << row.name;
        EXPECT_EQ(line == "Tessel99", dynamic_cast<Tessel99*>(model.get()) != nullptr) << row.name;
    }
    for (const test::V1CodeText& code : test::V1_CODES) {
        EXPECT_EQ(code.name, ModelNameOfCode(code.code));
    }
}

TEST(V1Registry, EstimateModelsEvaluateOncePerRecordCapacityFirst)
{
    // A Rackwarden model with a runtime estimate: the capacity conversion
    // evaluates; the runtime reads what that evaluation gave.
    for (const ModelEntry& entry : g_Models) {
        std::unique_ptr<Model> model(entry.CreateObject());
        Tune& tune = model->GetTune();
        Properties props;
        props.Add(Property::LOAD, 50000);
        props.Add(Property::BATTERY_VOLT, 52000);
        tune.SetProperties(props);
        // This call must come before TurnOutRuntime, which only reads what the capacity evaluation
        // left behind. Swapped, the runtime would not belong to these properties.
        const int capacity = tune.TurnOutCapacity(0);
        const int runtime = tune.TurnOutRuntime(capacity);
        EXPECT_GE(capacity, 0) << entry.Name();
        EXPECT_LE(capacity, 100000) << entry.Name();
        EXPECT_GE(runtime, 0) << entry.Name();
        // Reading the runtime again changes nothing.
        EXPECT_EQ(runtime, tune.TurnOutRuntime(capacity)) << entry.Name();
    }
}

}  // namespace
}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova

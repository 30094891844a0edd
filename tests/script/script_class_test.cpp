/*
 * Exposes the Counter record to scripts through ScriptClass and checks the result from script
 * code. The scriptClassSpec specialization supplies the class name, the constructor's length, a
 * factory that builds a shared Counter from the first argument, two field accessors and one
 * method. The fixture defines the class on each fresh context's global object. The tests then
 * check field conversion, the rejection of foreign this values, the record's lifetime and a class
 * identifier that every runtime shares.
 */
#include "script/script_class.h"

#include "prepared_script.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Counter
{
    int32_t count = 0;
    std::string label;
};

// Lets a test watch the record's lifetime.
std::weak_ptr<Counter> lastCounter;

} // namespace

// The entries are, in order: the class name, the constructor length read back as Counter.length,
// the factory, the prototype accessors in their for-in order, and the methods with their lengths.
template <> const ScriptClassSpec<Counter> &scriptClassSpec<Counter>()
{
    static const ScriptClassSpec<Counter> spec{
        "Counter",
        1,
        [](JSContext *context, JSValueConst *argv) {
            auto record = std::make_shared<Counter>();
            // If this conversion throws, as with new Counter(Symbol()), the constructor call
            // throws the conversion's TypeError.
            record->label = fromScript<std::string>(context, argv[0]);
            // Only a weak reference is kept, so the lifetime test can watch the record go without
            // holding it alive.
            lastCounter = record;
            return record;
        },
        {fieldProperty<&Counter::count>("count"), fieldProperty<&Counter::label>("label")},
        {{"bump", 1,
          [](JSContext *context, Counter &record, JSValueConst *argv) {
              // The argument goes through number conversion, so bump(2) followed by bump('3')
              // leaves count at 5.
              record.count += fromScript<int32_t>(context, argv[0]);
              // Returning the new total lets a subclass build on it: with count 2, twice() calls
              // bump(4) and gets 6.
              return toScript(context, record.count);
          }}},
    };
    return spec;
}

namespace {

class ScriptClassTest : public BareScriptTest
{
  protected:
    ScriptClassTest()
    {
        const ScriptValue global(context.get(), JS_GetGlobalObject(context.get()));
        // Each fixture context gets its own constructor, bound to the global name Counter.
        defineScriptProperty(context.get(), global.get(), "Counter", ScriptClass<Counter>::define(context.get()));
    }
};

TEST_F(ScriptClassTest, InstancesReadAndWriteTheirRecordThroughThePrototype)
{
    EXPECT_EQ(eval("var c = new Counter('first'); c.bump(2); c.bump('3'); c.count + ' ' + c.label"), "5 first");
    // The int32 field truncates 7.9 to 7, and the string field stores 12 as text.
    EXPECT_EQ(eval("c.count = 7.9; c.label = 12; c.count + ' ' + typeof c.label"), "7 string");
    // The fields are accessors on the prototype, so instances have no own keys and serialize as
    // {}.
    EXPECT_EQ(eval("Object.keys(c).length + ' ' + JSON.stringify(c)"), "0 {}");
    EXPECT_EQ(eval("var names = []; for (var k in c) names.push(k); names.join()"), "count,label");
    EXPECT_EQ(eval("var d = Object.getOwnPropertyDescriptor(Counter.prototype, 'count');"
                   "[d.enumerable, d.configurable, typeof d.get, typeof d.set].join()"),
              "true,true,function,function");
    EXPECT_EQ(eval("Counter.length + ' ' + Counter.prototype.bump.length + ' ' + (c.constructor === Counter)"),
              "1 1 true");
    EXPECT_EQ(eval("class Sub extends Counter { twice() { return this.bump(2 * this.count) } };"
                   "var s = new Sub('sub'); s.count = 2; s.twice() + ' ' + (s instanceof Counter)"),
              "6 true");
}

TEST_F(ScriptClassTest, WrongThisGivesTypeError)
{
    const char *uses[] = {
        "Object.getOwnPropertyDescriptor(Counter.prototype, 'count').get.call({})",
        "Object.getOwnPropertyDescriptor(Counter.prototype, 'label').set.call(new Date(), 'x')",
        "Counter.prototype.bump.call(Object.create(Counter.prototype), 1)",
        "Counter.prototype.count",
    };
    // Each use reaches an accessor or method with a this that carries no Counter record, including
    // the prototype itself.
    for (const char *use : uses)
        EXPECT_EQ(eval(use).rfind("threw TypeError", 0), 0u) << use;
    EXPECT_EQ(eval("Counter('no new')").rfind("threw TypeError", 0), 0u);
}

TEST_F(ScriptClassTest, FailedConversionLeavesTheRecordUnchanged)
{
    EXPECT_EQ(eval("var c = new Counter('kept'); c.count = 4; c.label = Symbol('s')"),
              "threw TypeError: cannot convert symbol to string");
    // A throwing valueOf aborts the setter before the field changes, which the next line confirms
    // with 4 and kept.
    EXPECT_EQ(eval("c.count = { valueOf() { throw new RangeError('nope') } }"), "threw RangeError: nope");
    EXPECT_EQ(eval("c.count + ' ' + c.label"), "4 kept");
    EXPECT_EQ(eval("new Counter(Symbol())"), "threw TypeError: cannot convert symbol to string");
}

TEST_F(ScriptClassTest, RecordLivesAsLongAsItsObject)
{
    eval("var held = new Counter('held')");
    std::weak_ptr<Counter> record = lastCounter;
    ASSERT_FALSE(record.expired());
    eval("held = null");
    // Collection finalizes the unreachable object, which must drop the last strong reference to
    // the record.
    JS_RunGC(runtime.get());
    EXPECT_TRUE(record.expired());
}

TEST(ScriptClassIdTest, OneIdentifierServesEveryRuntime)
{
    // This is taken before any runtime exists; each loop pass makes a new runtime, and define
    // registers the same identifier in it.
    const JSClassID id = ScriptClass<Counter>::id();
    for (int i = 0; i < 2; ++i) {
        ScriptRuntime runtime;
        ScriptContext context(runtime);
        const ScriptValue constructor = ScriptClass<Counter>::define(context.get());
        EXPECT_TRUE(JS_IsRegisteredClass(runtime.get(), id));
        // A second context of the same runtime gets its own prototype.
        ScriptContext second(runtime);
        const ScriptValue again = ScriptClass<Counter>::define(second.get());
        EXPECT_EQ(ScriptClass<Counter>::id(), id);
    }
    // A new allocation returns a different identifier.
    EXPECT_NE(allocateScriptClassId(), id);
}

} // namespace

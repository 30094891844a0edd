/*
 * Evaluates a parsed template tree against a JSON data tree and appends the resulting text to an
 * output string. A Renderer walks the statements recursively and keeps a stack of frames for
 * top-level, include and loop scopes. Expressions yield Values that borrow from the tree, the data
 * or a variable where possible, and copy only when a later step may change the data. Every
 * statement, expression and copy spends steps against kMaxRenderSteps. Output size, include depth
 * and value nesting are also capped, and going past any limit throws a render TemplateError.
 * Variable lookup searches frames innermost first, then the loop information, then the data.
 */
#include "template/template_render.h"

#include "common/string_utils.h"
#include "template/template_engine.h"
#include "template/template_parser.h"

#include <algorithm>
#include <optional>

namespace {

using nlohmann::json;

// The value of an expression: borrowed from the tree, the data or a
// variable while nothing can change them, or owned.
class Value
{
  public:
    // A borrowed pointer must outlive the Value; while it is set, owned_ stays a default null and
    // is never read.
    explicit Value(const json *borrowed) : borrowed_(borrowed) {}
    explicit Value(json owned) : owned_(std::move(owned)) {}

    const json &get() const { return borrowed_ != nullptr ? *borrowed_ : owned_; }
    bool isBorrowed() const { return borrowed_ != nullptr; }
    // Moves an owned value out; the caller copies a borrowed one.
    json release() { return std::move(owned_); }

  private:
    const json *borrowed_ = nullptr;
    json owned_;
};

// Truth of a value: false, zero of any number type, the empty text, an empty array or object, null
// and every other type count as false, and everything else is true; so the text "0" is true while
// 0.0 is false.
bool isTrue(const json &value)
{
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>();
    case json::value_t::number_integer:
        return value.get<int64_t>() != 0;
    case json::value_t::number_unsigned:
        return value.get<uint64_t>() != 0;
    case json::value_t::number_float:
        return value.get<double>() != 0.0;
    case json::value_t::string:
        return !value.get_ref<const std::string &>().empty();
    case json::value_t::array:
    case json::value_t::object:
        return !value.empty();
    default:
        return false;
    }
}

// The cost of copying a value, in steps: one per value and per 16 bytes of
// text.
size_t copyCost(const json &value)
{
    switch (value.type()) {
    case json::value_t::string:
        // A 40-byte text costs 1 + 40/16 = 3 steps.
        return 1 + value.get_ref<const std::string &>().size() / 16;
    case json::value_t::array: {
        size_t cost = 1;
        for (const json &element : value)
            cost += copyCost(element);
        return cost;
    }
    // Each key adds a step per 16 bytes but, unlike a value, no base step: {"name":
    // "abcdefghijklmnopqrstu"} costs 1 + 4/16 + (1 + 21/16) = 3.
    case json::value_t::object: {
        size_t cost = 1;
        for (auto member = value.begin(); member != value.end(); ++member)
            cost += member.key().size() / 16 + copyCost(member.value());
        return cost;
    }
    default:
        return 1;
    }
}

// Counts levels of arrays and objects: a scalar is 0, [] is 1 and [[1], 2] is 2.
size_t nestingDepth(const json &value)
{
    size_t deepest = 0;
    if (value.is_structured()) {
        for (const json &element : value)
            deepest = std::max(deepest, nestingDepth(element));
        return deepest + 1;
    }
    return 0;
}

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx, so the two
// bytes of "é" count once.
size_t utf8Length(const std::string &text)
{
    return std::count_if(text.begin(), text.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// Splits a dotted path and keeps empty pieces: "user.name" gives ["user", "name"], "a..b" gives
// ["a", "", "b"] and "" gives one empty piece; on the last piece dot is npos, so substr takes the
// rest.
std::vector<std::string> splitPath(const std::string &path)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t dot = path.find('.', start);
        pieces.push_back(path.substr(start, dot - start));
        if (dot == std::string::npos)
            return pieces;
        start = dot + 1;
    }
}

// One step along a path: a key of an object, or a decimal index into an array; a missing key, an
// index past the end or any other parent gives nullptr.
const json *member(const json &parent, const std::string &piece)
{
    if (parent.is_object()) {
        auto found = parent.find(piece);
        return found == parent.end() ? nullptr : &*found;
    }
    // At most nine digits keep stoul within range, so "items.2" reaches the third element while
    // "-1" or "x" simply find nothing.
    if (parent.is_array() && !piece.empty() && piece.size() < 10 &&
        std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        size_t index = std::stoul(piece);
        return index < parent.size() ? &parent[index] : nullptr;
    }
    return nullptr;
}

class Renderer
{
  public:
    // outputStart_ remembers how much text output already held, so the size limit counts only what
    // this rendering appends.
    Renderer(const TemplateEnvironment &environment, json &data, std::string &output)
        : environment_(environment), data_(data), output_(output), outputStart_(output.size())
    {
    }

    // The first frame holds the top-level variables; Set writes to frames_.back(), so the stack
    // must not be empty while statements run.
    void render(const TemplateTree &tree)
    {
        frames_.emplace_back();
        renderBlock(tree.body);
    }

  private:
    // A loop or set variable. Its name lives in the tree; a loop variable
    // borrows its value from the loop's items, anything else owns it.
    struct Variable
    {
        // Points at the name text in the tree, which outlives the rendering; names are compared by
        // content, not by address.
        const std::string *name;
        json owned;
        const json *borrowed = nullptr;

        const json &value() const { return borrowed != nullptr ? *borrowed : owned; }
    };

    // One scope: the top level, an included template or one loop; lookup searches from the last
    // pushed frame back, so inner names hide outer ones.
    struct Frame
    {
        std::vector<Variable> variables;
        // For a loop body: the position and the count.
        bool loop = false;
        size_t index = 0;
        size_t length = 0;
    };

    [[noreturn]] void fail(const std::string &message, SourcePosition position) const
    {
        throw TemplateError(TemplateErrorKind::Render, message, position);
    }

    // Each statement and expression costs one step, and copies and measurements cost their
    // copyCost, so the total bounds both long loops and large values.
    void spend(size_t steps, SourcePosition position)
    {
        steps_ += steps;
        if (steps_ > kMaxRenderSteps)
            fail("rendering takes more than 10000000 steps", position);
    }

    // An owned value moves out free of charge; a borrowed one is charged first, so the limit
    // throws before a large copy is made.
    json copy(Value &value, SourcePosition position)
    {
        if (!value.isBorrowed())
            return value.release();
        spend(copyCost(value.get()), position);
        return value.get();
    }

    void write(const std::string &text, SourcePosition position)
    {
        // The limit is checked after appending, counting only the bytes added since outputStart_.
        output_ += text;
        if (output_.size() - outputStart_ > kMaxRenderOutput)
            fail("output larger than 64 MiB", position);
    }

    void renderBlock(const Block &block)
    {
        for (const Statement &statement : block)
            renderStatement(statement);
    }

    void renderStatement(const Statement &statement)
    {
        spend(1, statement.position);
        switch (statement.kind) {
        case StatementKind::Text:
            write(statement.text, statement.position);
            break;
        case StatementKind::Output: {
            Value value = evaluate(*statement.expression);
            const json &shown = value.get();
            // Texts are written without quotes; any other value, null and arrays included, is
            // written as its JSON dump, such as [1,"a"] or null.
            write(shown.is_string() ? shown.get_ref<const std::string &>() : shown.dump(), statement.position);
            break;
        }
        case StatementKind::If:
            // Branches are tried in order and only the first true one runs; a branch without a
            // condition is taken whenever it is reached.
            for (const Branch &branch : statement.branches) {
                if (branch.condition == nullptr || isTrue(evaluate(*branch.condition).get())) {
                    renderBlock(branch.body);
                    break;
                }
            }
            break;
        case StatementKind::For:
            renderLoop(statement);
            break;
        case StatementKind::Set: {
            Value value = evaluate(*statement.expression);
            // The value goes to the innermost frame; inside a loop body that is the loop's frame,
            // which each iteration clears and which is popped after the loop, so such a variable
            // does not outlive its iteration.
            assign(frames_.back(), statement.text, copy(value, statement.position));
            break;
        }
        case StatementKind::Include:
            if (includeDepth_ >= kMaxIncludeDepth)
                fail("includes nested deeper than 32 levels", statement.position);
            // Each include gets a fresh frame, so its set statements vanish when it ends, while
            // lookup still reaches the including template's variables below it.
            ++includeDepth_;
            frames_.emplace_back();
            renderBlock(statement.included->body);
            frames_.pop_back();
            --includeDepth_;
            break;
        }
    }

    // Setting a name the frame already holds replaces its value and drops any borrowed item;
    // otherwise a new variable is appended whose name pointer refers to the statement's text.
    static void assign(Frame &frame, const std::string &name, json value)
    {
        for (Variable &variable : frame.variables) {
            if (*variable.name == name) {
                variable.owned = std::move(value);
                variable.borrowed = nullptr;
                return;
            }
        }
        frame.variables.push_back({&name, std::move(value)});
    }

    void renderLoop(const Statement &statement)
    {
        Value evaluated = evaluate(*statement.expression);
        // A body that may change the data loops over its own copy.
        if (statement.mayChangeData && evaluated.isBorrowed())
            evaluated = Value(copy(evaluated, statement.position));
        const json &items = evaluated.get();
        bool withKey = !statement.key.empty();
        if (!items.is_array() && !items.is_object())
            fail("cannot loop over " + std::string(items.type_name()), statement.position);
        // Two variables take key and value, so only objects qualify; "for k, v" over an array
        // fails instead of inventing indices.
        if (withKey && !items.is_object())
            fail("two loop variables need an object, not " + std::string(items.type_name()), statement.position);
        const Block &body = statement.branches.front().body;
        Frame frame;
        frame.loop = true;
        frame.length = items.size();
        frames_.push_back(std::move(frame));
        size_t index = 0;
        // For {"a": 1, "b": 2} with two variables, the first iteration gives k a copy of "a" and
        // lets v borrow 1; with one variable over an object, v gets only the key "a".
        for (auto item = items.begin(); item != items.end(); ++item, ++index) {
            // The reference is taken anew each time because nested loops and includes in the body
            // push frames, which may reallocate frames_.
            Frame &current = frames_.back();
            current.index = index;
            // Clearing also drops variables set during the previous iteration.
            current.variables.clear();
            if (withKey) {
                current.variables.push_back({&statement.key, item.key()});
                current.variables.push_back({&statement.text, json(), &item.value()});
            } else if (items.is_object()) {
                current.variables.push_back({&statement.text, item.key()});
            } else {
                current.variables.push_back({&statement.text, json(), &item.value()});
            }
            renderBlock(body);
        }
        frames_.pop_back();
    }

    // A member of the innermost loop's object, or the whole object.
    std::optional<json> loopValue(const std::vector<std::string> &path) const
    {
        // The search skips include frames, so an included template sees the loop that included it.
        auto frame = std::find_if(frames_.rbegin(), frames_.rend(), [](const Frame &f) { return f.loop; });
        // Only "loop" and "loop.x" are answered; a longer path such as "loop.index.x" falls back
        // to ordinary data lookup.
        if (frame == frames_.rend() || path.size() > 2)
            return std::nullopt;
        bool first = frame->index == 0;
        // At index 2 of length 3 this gives index 3, index0 2, first false and last true.
        bool last = frame->index + 1 == frame->length;
        if (path.size() == 1)
            return json{{"index", frame->index + 1}, {"index0", frame->index}, {"first", first},         {"last", last},
                        {"is_first", first},         {"is_last", last},        {"length", frame->length}};
        const std::string &name = path[1];
        if (name == "index")
            return json(frame->index + 1);
        if (name == "index0")
            return json(frame->index);
        if (name == "first" || name == "is_first")
            return json(first);
        if (name == "last" || name == "is_last")
            return json(last);
        if (name == "length")
            return json(frame->length);
        return std::nullopt;
    }

    // The value the path names, borrowed, or nothing when it does not exist.
    std::optional<Value> lookup(const std::vector<std::string> &path) const
    {
        // Only the first piece is matched against variables; the innermost frame holding it wins.
        const json *current = nullptr;
        for (auto frame = frames_.rbegin(); frame != frames_.rend() && current == nullptr; ++frame) {
            for (const Variable &variable : frame->variables) {
                if (*variable.name == path.front()) {
                    current = &variable.value();
                    break;
                }
            }
        }
        // A real variable named loop hides the loop information, and a path that loopValue cannot
        // answer goes on to the data.
        if (current == nullptr && path.front() == "loop") {
            if (std::optional<json> loop = loopValue(path))
                return Value(std::move(*loop));
        }
        if (current == nullptr)
            current = member(data_, path.front());
        // The remaining pieces descend through objects and arrays; any missing step makes the
        // whole path missing rather than null.
        for (size_t i = 1; i < path.size() && current != nullptr; ++i)
            current = member(*current, path[i]);
        if (current == nullptr)
            return std::nullopt;
        // The result borrows from a variable or the data; only loop information comes back owned.
        return Value(current);
    }

    Value evaluate(const Expression &expression)
    {
        spend(1, expression.position);
        switch (expression.kind) {
        case ExpressionKind::Literal:
            // Literals borrow straight from the tree, which does not change during rendering.
            return Value(&expression.literal);
        case ExpressionKind::Variable: {
            std::optional<Value> found = lookup(expression.path);
            if (!found)
                fail("variable '" + expression.name + "' not found", expression.position);
            return std::move(*found);
        }
        case ExpressionKind::ArrayLiteral:
            return Value(arrayLiteral(expression));
        case ExpressionKind::Not:
            return Value(json(!isTrue(evaluate(expression.operands.front()).get())));
        case ExpressionKind::And:
        case ExpressionKind::Or: {
            // And and Or return the deciding operand itself, not a boolean: 0 or "x" gives "x", 1
            // and 0 gives 0, and "a" or "b" gives "a" without evaluating "b"; the last operand is
            // returned whatever its truth.
            bool stopWhen = expression.kind == ExpressionKind::Or;
            for (size_t i = 0;; ++i) {
                Value value = evaluate(expression.operands[i]);
                if (i + 1 == expression.operands.size() || isTrue(value.get()) == stopWhen)
                    return value;
            }
        }
        case ExpressionKind::Comparison:
            return Value(json(comparison(expression)));
        case ExpressionKind::Call:
            return call(expression);
        }
        // Any kind outside the switch yields null.
        return Value(json());
    }

    // Makes value owned when evaluating what follows may change the data it
    // borrows from.
    void keepApart(Value &value, const Expression &following, SourcePosition position)
    {
        // Values borrowed from the tree are copied too, since isBorrowed does not tell the tree
        // from the data.
        if (value.isBorrowed() && following.mayChangeData)
            value = Value(copy(value, position));
    }

    // Each element is copied into the new array, borrowed ones at their copyCost, and the depth
    // check covers both nested literals and deep values taken from the data.
    json arrayLiteral(const Expression &expression)
    {
        json array = json::array();
        for (const Expression &operand : expression.operands) {
            Value element = evaluate(operand);
            array.push_back(copy(element, operand.position));
        }
        if (nestingDepth(array) > kMaxValueDepth)
            fail("value nested too deeply", expression.position);
        return array;
    }

    bool comparison(const Expression &expression)
    {
        // Chained comparisons hold pairwise: 1 < x <= 5 means 1 < x and x <= 5, and evaluation
        // stops at the first pair that fails, leaving later operands unevaluated.
        Value left = evaluate(expression.operands.front());
        for (size_t i = 0; i < expression.operators.size(); ++i) {
            const Expression &rightExpression = expression.operands[i + 1];
            keepApart(left, rightExpression, expression.position);
            Value right = evaluate(rightExpression);
            // Comparing large values takes as long as copying them.
            spend(copyCost(left.get()) + copyCost(right.get()), expression.position);
            if (!compare(left.get(), expression.operators[i], right.get(), expression.position))
                return false;
            // The right operand becomes the next left one, and keepApart copies it if the
            // following operand may change the data.
            left = std::move(right);
        }
        return true;
    }

    bool compare(const json &left, ComparisonOperator op, const json &right, SourcePosition position) const
    {
        switch (op) {
        case ComparisonOperator::Equal:
            // Equality accepts any two types, so 1 == "1" is just false rather than an error.
            return left == right;
        case ComparisonOperator::NotEqual:
            return left != right;
        case ComparisonOperator::In:
            // "In" looks for the left operand inside the right one, so "a" in ["a"] searches the
            // array.
            return contains(right, left, position);
        case ComparisonOperator::NotIn:
            return !contains(right, left, position);
        default:
            break;
        }
        // Ordering needs two numbers or two texts; every other pairing fails before any operator
        // is applied.
        bool numbers = left.is_number() && right.is_number();
        if (!numbers && !(left.is_string() && right.is_string()))
            fail(std::string("cannot compare ") + left.type_name() + " with " + right.type_name(), position);
        switch (op) {
        case ComparisonOperator::Less:
            return left < right;
        case ComparisonOperator::LessEqual:
            return left <= right;
        case ComparisonOperator::Greater:
            return left > right;
        default:
            return left >= right;
        }
    }

    // Looks for a text in a text with the common string helper, any value in an array by equality,
    // or a text among an object's keys; every other pairing fails.
    bool contains(const json &container, const json &item, SourcePosition position) const
    {
        if (container.is_string() && item.is_string())
            return ::contains(container.get_ref<const std::string &>(), item.get_ref<const std::string &>());
        if (container.is_array())
            return std::find(container.begin(), container.end(), item) != container.end();
        if (container.is_object() && item.is_string())
            return container.contains(item.get_ref<const std::string &>());
        fail(std::string("cannot look for ") + item.type_name() + " in " + container.type_name(), position);
    }

    Value call(const Expression &expression)
    {
        const std::vector<Expression> &operands = expression.operands;
        switch (expression.function) {
        case FunctionKind::Exists: {
            // exists() takes its path as a text computed at run time, so "user.name" is split and
            // looked up without failing when absent.
            Value name = evaluate(operands.front());
            if (!name.get().is_string())
                fail("exists() needs a text, not " + std::string(name.get().type_name()), expression.position);
            spend(copyCost(name.get()), expression.position);
            return Value(json(lookup(splitPath(name.get().get_ref<const std::string &>())).has_value()));
        }
        case FunctionKind::Default:
            // The fallback applies only when the first operand is a plain variable; for any other
            // expression the first operand is returned and the second is never evaluated.
            if (operands.front().kind == ExpressionKind::Variable) {
                if (std::optional<Value> found = lookup(operands.front().path))
                    return std::move(*found);
                return evaluate(operands.back());
            }
            return evaluate(operands.front());
        case FunctionKind::Length: {
            Value value = evaluate(operands.front());
            const json &measured = value.get();
            // Measuring is charged like a copy, so length() on large values counts against the
            // step limit.
            spend(copyCost(measured), expression.position);
            if (measured.is_string())
                return Value(json(utf8Length(measured.get_ref<const std::string &>())));
            if (!measured.is_structured())
                fail("length() needs a text, an array or an object, not " + std::string(measured.type_name()),
                     expression.position);
            return Value(json(measured.size()));
        }
        case FunctionKind::Callback:
            break;
        }
        // Callbacks may change the data, so they get their own copies.
        std::vector<json> arguments;
        arguments.reserve(operands.size());
        for (const Expression &operand : operands) {
            Value argument = evaluate(operand);
            arguments.push_back(copy(argument, operand.position));
            // copy() charges only borrowed values, so owned ones are charged here and every
            // argument costs its copyCost once.
            if (!argument.isBorrowed())
                spend(copyCost(arguments.back()), operand.position);
        }
        // Callbacks are found by name and argument count, so one name with a different number of
        // arguments is a different function.
        const TemplateCallback *callback = environment_.findCallback(expression.name, arguments.size());
        if (callback == nullptr)
            fail("unknown function " + expression.name, expression.position);
        // The result is charged and depth-checked only after the callback returns, since its size
        // is not known before.
        json result = (*callback)(arguments);
        spend(copyCost(result), expression.position);
        if (nestingDepth(result) > kMaxValueDepth)
            fail("value nested too deeply", expression.position);
        return Value(std::move(result));
    }

    const TemplateEnvironment &environment_;
    // Held non-const; the copies made for loops, comparisons and callback arguments exist because
    // the data may change during rendering.
    json &data_;
    std::string &output_;
    size_t outputStart_;
    std::vector<Frame> frames_;
    size_t steps_ = 0;
    // Counts the includes being rendered right now, not how many ran in total.
    int includeDepth_ = 0;
};

} // namespace

// Each call builds its own Renderer, so no state carries over between renderings.
void renderTemplate(const Template &parsed, const TemplateEnvironment &environment, json &data, std::string &output)
{
    Renderer(environment, data, output).render(parsed.root);
}

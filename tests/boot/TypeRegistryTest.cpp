/*
 * Exercises a type registry filled through chained registration and queried by library, C++ type
 * and method name. The test builds its own registry, and the empty structs serve purely as
 * distinct type keys and attributes.
 */
#include <gtest/gtest.h>

#include "engine/code/TypeRegistry.h"

using engine::TypeRegistry;

namespace {

struct Marker {};
struct OtherMarker {};
struct First {};
struct Second {};
struct Foreign {};
struct Derived : First {};

int calls = 0;
void Count() { ++calls; }

TEST(TypeRegistry, ListsALibrarysTypesInOrderWithTheirAttributesAndMethods) {
    TypeRegistry registry;
    // Second goes in before First, so the order checked below is that of registration and not
    // alphabetical.
    registry.Register<Second>("Lib.Second", "Lib").Attribute<Marker>().StaticMethod("Init", &Count);
    registry.Register<Foreign>("Other.Foreign", "Other").Attribute<Marker>();
    registry.Register<First>("Lib.First", "Lib");
    registry.Register<Derived>("Lib.Derived", "Lib");

    const auto types = registry.TypesOf("Lib");
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0]->fullName(), "Lib.Second");
    EXPECT_EQ(types[1]->fullName(), "Lib.First");
    EXPECT_EQ(types[2]->library(), "Lib");
    EXPECT_TRUE(types[0]->HasAttribute<Marker>());
    EXPECT_FALSE(types[0]->HasAttribute<OtherMarker>());
    EXPECT_FALSE(registry.Find<Derived>()->HasAttribute<Marker>());

    ASSERT_NE(types[0]->FindStaticMethod("Init"), nullptr);
    (*types[0]->FindStaticMethod("Init"))();
    EXPECT_EQ(calls, 1);
    // Method names are matched case-sensitively.
    EXPECT_EQ(types[0]->FindStaticMethod("init"), nullptr);
    EXPECT_EQ(types[1]->FindStaticMethod("Init"), nullptr);

    EXPECT_EQ(registry.Find<Foreign>()->fullName(), "Other.Foreign");
    EXPECT_TRUE(registry.TypesOf("None").empty());
    // First is already registered, so a new name does not help: a C++ type can be registered only
    // once.
    EXPECT_THROW(registry.Register<First>("Lib.FirstAgain", "Lib"), std::logic_error);
}

}  // namespace

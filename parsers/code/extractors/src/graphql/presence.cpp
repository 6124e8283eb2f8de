// The needles whose absence from a file proves each GraphQL step's result empty; they join
// the file's one presence pass, so that a file without GraphQL costs no scan of its own.
#include "vesk/parsers/code/extractors/graphql.hpp"

namespace vesk::parsers::code::extractors::graphql {
namespace {

constexpr std::string_view kOperations[] = {
    "useQuery(",     "useMutation(",   "useSubscription(",  "useLazyQuery(", "client.query(",
    "client.mutate(", "client.subscribe(", "request(", "gql`", "\"github.com/machinebox/graphql\"",
    "GraphQL.Client"};
constexpr std::string_view kSchemas[] = {
    // schema text in code
    "gql`", "graphql`", "/* GraphQL */", "gql(", "graphql(", "buildSchema(", "MustParseSchema(", "ParseSchema(",
    "from_definition(", "typeDefs", "type_defs", "<<~GRAPHQL", "<<-GRAPHQL", "<<GRAPHQL", "<<~GQL", "<<-GQL", "<<GQL",
    "#graphql", "# graphql", "type Query {", "type Mutation {", "type Subscription {",
    // code-first resolvers, their framework imports included
    "@Query(", "@Mutation(", "@Subscription(", "@Resolver(", "@ResolveField(", "@strawberry.type",
    "@strawberry.mutation", "ObjectType):", "graphene.ObjectType", "strawberry", "graphene", "[QueryType",
    "[MutationType", "[SubscriptionType", "ExtendObjectType", "class Query", "class Mutation", "class Subscription",
    "HotChocolate"};
// The constructor names of the client links and "GraphQLClient".
constexpr std::string_view kClientLinks[] = {"ApolloClient", "HttpLink", "createHttpLink", "createClient", "Client",
                                             "GraphQLClient"};
// Needles that only spare a search: the naming literals of the operations, the framework
// modules of the code-first scan.
constexpr std::string_view kLookups[] = {"gql(`", "gql(\"", "graphql(`", "graphql(\"", "@nestjs/graphql",
                                         "type-graphql", "GraphQLClient("};

}  // namespace

std::span<const std::string_view> operation_needles() { return kOperations; }
std::span<const std::string_view> schema_needles() { return kSchemas; }
std::span<const std::string_view> client_link_needles() { return kClientLinks; }
std::span<const std::string_view> lookup_needles() { return kLookups; }

}  // namespace vesk::parsers::code::extractors::graphql

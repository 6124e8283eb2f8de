// The queue rule tables: consumer, producer and declaration rows in their fixed order (the
// order decides overlap claims, tag placement and the broker word list), the handler positions
// of consume calls, and the framework names.
#include <algorithm>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::parsers::code::extractors::queues {
namespace {

using F = QueueFramework;
using T = IdentityTag;
using W = std::string_view;

// Holds the tables that tell the queue scans what to look for: a needle, the library words that go
// with it, its framework and the way to read the topic. The word and key lists come first because
// the rows refer to them by name. The functions at the end hand the tables out as spans, derive
// the broker word list from them and look up handler positions. Enum values index the name tables
// directly, so those tables must keep the order of their enums.
constexpr W kLib0[] = {"bullmq", "@nestjs/bullmq"};
constexpr W kLib1[] = {"nats"};
constexpr W kLib2[] = {"amqp", "amqplib", "rabbitmq"};
// Shared by the `consumer.` and `producer.` rows, so an edit here affects both reading and
// sending.
constexpr W kLib3[] = {"kafka", "confluent"};
constexpr W kLib4[] = {"kafka", "segmentio"};
// Goes with the list commands and with `.subscribe(`, `.psubscribe(` and `.publish(`, so it serves
// two frameworks, RedisList and RedisPubSub.
constexpr W kLib5[] = {"redis"};
constexpr W kLib6[] = {"stackexchange.redis"};
constexpr W kLib7[] = {"confluent.kafka"};
constexpr W kLib8[] = {"springframework.kafka"};
// Holds kafka-go itself next to segmentio, unlike kLib4, which pairs the general word kafka with
// segmentio.
constexpr W kLib9[] = {"kafka-go", "segmentio"};
// Used by the `kafka.ReaderConfig{` row alone; the writer structs use kLib9.
constexpr W kLib10[] = {"kafka-go"};
constexpr W kLib11[] = {"kafka"};
constexpr W kLib12[] = {"akka.kafka"};
// One list for several languages: it backs the Rust rows `.subscribe(&[` and `FutureRecord::to(`
// as well as `newTopic(` and `->produce(`.
constexpr W kLib13[] = {"rdkafka"};
// Used by consume, publish and declare rows, so all three tables depend on it.
constexpr W kLib14[] = {"pika", "amqp"};
constexpr W kLib15[] = {"rabbitmq.client"};
constexpr W kLib16[] = {"boto3", "botocore"};
constexpr W kLib17[] = {"@aws-sdk/client-sqs"};
// Words of several AWS SDKs, because `.receiveMessage(` and `.sendMessage(` are spelled the same
// in more than one of them.
constexpr W kLib18[] = {"aws-sdk", "awssdk.services.sqs", "amazonaws.services.sqs"};
constexpr W kLib19[] = {"amazon.sqs", "awssdk"};
constexpr W kLib20[] = {"@google-cloud/pubsub"};
constexpr W kLib21[] = {"google.cloud"};
// Backs two call styles: direct factories such as `CreateReceiver(` and builder steps such as
// `.receiver()`.
constexpr W kLib22[] = {"azure.messaging.servicebus"};
constexpr W kLib23[] = {"@azure/service-bus"};
constexpr W kLib24[] = {"azure.servicebus"};
constexpr W kLib25[] = {"springframework.amqp"};
constexpr W kLib26[] = {"springframework.jms"};
// Two package roots that both go with `@SqsListener(`.
constexpr W kLib27[] = {"io.awspring.cloud", "springframework.cloud.aws"};
constexpr W kLib28[] = {"@nestjs/bull", "bullmq"};
constexpr W kLib29[] = {"@golevelup", "rabbitmq"};
constexpr W kLib30[] = {"webjobs", "azure.functions.worker", "azure.messaging.servicebus"};
// Both Go AMQP clients. The plain consume and publish rows use this list, and so does
// `.PublishWithContext(`.
constexpr W kLib31[] = {"streadway/amqp", "amqp091-go"};
// The narrower list, for `.ConsumeWithContext(` and the deferred-confirm publish rows.
constexpr W kLib32[] = {"amqp091-go"};
constexpr W kLib33[] = {"azservicebus"};
constexpr W kLib34[] = {"cloud.google.com/go/pubsub"};
constexpr W kLib35[] = {"go-redis"};
constexpr W kLib36[] = {"aws-sdk-go/service/sqs", "aws-sdk-go-v2/service/sqs"};
constexpr W kLib37[] = {"confluent-kafka-go"};
constexpr W kLib38[] = {"cloud.spring.pubsub", "cloud.gcp.pubsub"};
constexpr W kLib39[] = {"springframework.data.redis"};
// Repeats a word from kLib18 for the builder rows. The repetition does no harm in
// broker_library_words, which drops duplicates.
constexpr W kLib40[] = {"awssdk.services.sqs"};
// Its rows cover `.SubscribeAsync` and `.PublishAsync`, needles without a parenthesis, so
// call_args can step over type arguments in front of the list.
constexpr W kLib41[] = {"nats.client", "nats.net"};
constexpr W kLib42[] = {"mqttnet"};
constexpr W kLib43[] = {"google.cloud.pubsub"};
constexpr W kLib44[] = {"org.jobrunr"};
constexpr W kLib45[] = {"hangfire"};
constexpr W kLib46[] = {"hibiken/asynq"};
// Goes with the lower-case `.subscribe(` and `.publish(`; kLib48 goes with the capitalised
// `.Subscribe(` and `.Publish(`. Needles are case-sensitive, so the two spellings need their own
// rows.
constexpr W kLib47[] = {"mqtt", "paho"};
constexpr W kLib48[] = {"paho.mqtt"};
// The second entry is a decorator and not a package name.
constexpr W kLib49[] = {"celery", "@shared_task"};
constexpr W kLib50[] = {"dramatiq"};
constexpr W kLib51[] = {"@nestjs/bull"};
constexpr W kLib52[] = {"amqplib"};
constexpr W kLib53[] = {"waterdrop", "karafka", "rdkafka"};
constexpr W kLib54[] = {"rdkafka", "librdkafka"};
constexpr W kLib55[] = {"amqp"};
// The SNS row with this list shares its needle `.publish(` with the Redis and MQTT rows, so this
// list is part of what tells them apart.
constexpr W kLib56[] = {"boto3", "aws-sdk", "amazon.simplenotification", "awssdk.services.sns", "amazonaws.services.sns"};
constexpr W kLib57[] = {"@aws-sdk/client-sns"};
constexpr W kLib58[] = {"aws-sdk-go/service/sns", "aws-sdk-go-v2/service/sns"};
constexpr W kLib59[] = {"awssdk.services.sns"};
// Spans clients of different languages because `.QueueDeclare(` is a single row for all of them.
constexpr W kLib60[] = {"rabbitmq.client", "streadway/amqp", "amqp091-go"};

// Keys are matched without regard to case but as whole words, so `Queue` matches and `queueUrl`
// does not.
constexpr W kKeys0[] = {"queue"};
constexpr W kKeys1[] = {"topic"};
// Singular and plural are both listed because a key must match as a whole word. The order is the
// order of preference.
constexpr W kKeys2[] = {"topics", "topic", "topicpattern"};
// Matches `QueueUrl` and `queueUrl` alike. The value is often a full URL, which
// normalize_topic_name cuts to its last path segment.
constexpr W kKeys3[] = {"queueurl"};
constexpr W kKeys4[] = {"queue_name"};
constexpr W kKeys5[] = {"topic_name"};
constexpr W kKeys6[] = {"queues", "value"};
constexpr W kKeys7[] = {"destination"};
// Its row is KeyedOrArg, so `@SqsListener("jobs")` works without a key through the first argument.
constexpr W kKeys8[] = {"value", "queuenames"};
// The queue comes first: with `routingKey: 'r', queue: 'q'` the topic is `q`, although the routing
// key is written earlier.
constexpr W kKeys9[] = {"queue", "routingkey"};
// Used with Chain rows, where the key is a builder method: in `.receiver().queueName("jobs")` the
// dot before the key lets '(' act as its separator.
constexpr W kKeys10[] = {"queuename", "topicname"};
constexpr W kKeys11[] = {"withtopic"};
// An empty `routing_key=""` is refused as a topic, so the search moves on to `queue`.
constexpr W kKeys12[] = {"routing_key", "queue"};
constexpr W kKeys13[] = {"queueurl", "queuename"};
// An ARN value with six or more fields is reduced to its last one, the topic's name.
constexpr W kKeys14[] = {"topicarn"};

// Columns are needle, library words, framework and identity, the last holding tag, i, j and keys.
// Positions count from 0: for `.BLPop(ctx, 0, "jobs")` index 2 gives `jobs`, and for `.LPop(ctx,
// "jobs")` index 1 does. Some needles occur twice with different library words, such as
// `.subscribe(` for Redis and MQTT. A needle ending in '(', '[' or '{' makes call_args start right
// behind it; the others let it skip blanks first.
constexpr QueueRule CONSUMER_RULES[] = {
    {"@celery.task", {}, F::Celery, {T::DeclaredSymbol, 0, 0, {}}},
    {"@shared_task", {}, F::Celery, {T::DeclaredSymbol, 0, 0, {}}},
    {"@dramatiq.actor", {}, F::Dramatiq, {T::DeclaredSymbol, 0, 0, {}}},
    {"new Worker(", kLib0, F::BullMQ, {T::ArgLiteral, 0, 0, {}}},
    {"BullModule", {}, F::BullMQ, {T::ArgLiteral, 0, 0, {}}},
    {"include Sidekiq::Worker", {}, F::Sidekiq, {T::EnclosingSymbol, 0, 0, {}}},
    {"include Sidekiq::Job", {}, F::Sidekiq, {T::EnclosingSymbol, 0, 0, {}}},
    {"use Oban.Worker", {}, F::Oban, {T::EnclosingSymbol, 0, 0, {}}},
    {"use Oban.Pro.Worker", {}, F::Oban, {T::EnclosingSymbol, 0, 0, {}}},
    {"sidekiq_options", {}, F::Sidekiq, {T::Keyed, 0, 0, kKeys0}},
    {"nc.subscribe", kLib1, F::Nats, {T::ArgLiteral, 0, 0, {}}},
    {"nc.Subscribe", kLib1, F::Nats, {T::ArgLiteral, 0, 0, {}}},
    {"nc.QueueSubscribe", kLib1, F::Nats, {T::ArgLiteral, 0, 0, {}}},
    {"channel.consume", kLib2, F::RabbitMQ, {T::ArgLiteral, 0, 0, {}}},
    {"KafkaConsumer", {}, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {"consumer.subscribe", kLib3, F::Kafka, {T::KeyedOrArg, 0, 0, kKeys1}},
    {"reader.ReadMessage", kLib4, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {"consumer.ReadMessage", kLib3, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {".blpop(", kLib5, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {".brpop(", kLib5, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {".lpop(", kLib5, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {".rpop(", kLib5, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {"ListLeftPop(", kLib6, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {"ListLeftPopAsync(", kLib6, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {"ListRightPop(", kLib6, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {"ListRightPopAsync(", kLib6, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {".Subscribe(", kLib7, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {"@KafkaListener", kLib8, F::Kafka, {T::Keyed, 0, 0, kKeys2}},
    {"kafka.NewReader(", kLib9, F::Kafka, {T::Keyed, 0, 0, kKeys1}},
    {"kafka.ReaderConfig{", kLib10, F::Kafka, {T::Keyed, 0, 0, kKeys1}},
    {".ReadMessage(", kLib11, F::Kafka, {T::NoIdentity, 0, 0, {}}},
    {"Subscriptions.topics(", kLib12, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {".subscribe(&[", kLib13, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {"basic_consume(", kLib14, F::RabbitMQ, {T::KeyedOrArg, 0, 0, kKeys0}},
    {".BasicConsume(", kLib15, F::RabbitMQ, {T::KeyedOrArg, 0, 0, kKeys0}},
    {".BasicConsumeAsync(", kLib15, F::RabbitMQ, {T::KeyedOrArg, 0, 0, kKeys0}},
    {".receive_message(", kLib16, F::Sqs, {T::Keyed, 0, 0, kKeys3}},
    {"ReceiveMessageCommand(", kLib17, F::Sqs, {T::Keyed, 0, 0, kKeys3}},
    {".receiveMessage(", kLib18, F::Sqs, {T::Keyed, 0, 0, kKeys3}},
    {".ReceiveMessageAsync(", kLib19, F::Sqs, {T::Keyed, 0, 0, kKeys3}},
    {".subscription(", kLib20, F::PubSub, {T::ArgLiteral, 0, 0, {}}},
    {".subscription_path(", kLib21, F::PubSub, {T::ArgIndex, 1, 0, {}}},
    {"CreateProcessor(", kLib22, F::AzureServiceBus, {T::ArgLiteral, 0, 0, {}}},
    {"CreateReceiver(", kLib22, F::AzureServiceBus, {T::ArgLiteral, 0, 0, {}}},
    {".createReceiver(", kLib23, F::AzureServiceBus, {T::ArgLiteral, 0, 0, {}}},
    {"get_queue_receiver(", kLib24, F::AzureServiceBus, {T::KeyedOrArg, 0, 0, kKeys4}},
    {"get_subscription_receiver(", kLib24, F::AzureServiceBus, {T::KeyedOrArg, 0, 0, kKeys5}},
    {"@RabbitListener(", kLib25, F::RabbitMQ, {T::Keyed, 0, 0, kKeys6}},
    {"@JmsListener(", kLib26, F::Jms, {T::Keyed, 0, 0, kKeys7}},
    {"@SqsListener(", kLib27, F::Sqs, {T::KeyedOrArg, 0, 0, kKeys8}},
    {"@Processor(", kLib28, F::BullMQ, {T::ArgLiteral, 0, 0, {}}},
    {"@RabbitSubscribe(", kLib29, F::RabbitMQ, {T::Keyed, 0, 0, kKeys9}},
    {"[ServiceBusTrigger(", kLib30, F::AzureServiceBus, {T::ArgLiteral, 0, 0, {}}},
    {".Consume(", kLib31, F::RabbitMQ, {T::ArgLiteral, 0, 0, {}}},
    {".ConsumeWithContext(", kLib32, F::RabbitMQ, {T::ArgIndex, 1, 0, {}}},
    {".NewReceiverForQueue(", kLib33, F::AzureServiceBus, {T::ArgLiteral, 0, 0, {}}},
    {".NewReceiverForSubscription(", kLib33, F::AzureServiceBus, {T::ArgLiteral, 0, 0, {}}},
    {".Subscription(", kLib34, F::PubSub, {T::ArgLiteral, 0, 0, {}}},
    {".Subscriber(", kLib34, F::PubSub, {T::ArgLiteral, 0, 0, {}}},
    {".BLPop(", kLib35, F::RedisList, {T::ArgIndex, 2, 0, {}}},
    {".BRPop(", kLib35, F::RedisList, {T::ArgIndex, 2, 0, {}}},
    {".LPop(", kLib35, F::RedisList, {T::ArgIndex, 1, 0, {}}},
    {".RPop(", kLib35, F::RedisList, {T::ArgIndex, 1, 0, {}}},
    {".ReceiveMessage(", kLib36, F::Sqs, {T::Keyed, 0, 0, kKeys3}},
    {".SubscribeTopics(", kLib37, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {".SubscribeTopic(", kLib37, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {".receiver()", kLib22, F::AzureServiceBus, {T::Chain, 0, 0, kKeys10}},
    {".processor()", kLib22, F::AzureServiceBus, {T::Chain, 0, 0, kKeys10}},
    {".sessionReceiver()", kLib22, F::AzureServiceBus, {T::Chain, 0, 0, kKeys10}},
    {".sessionProcessor()", kLib22, F::AzureServiceBus, {T::Chain, 0, 0, kKeys10}},
    {"Template.subscribe(", kLib38, F::PubSub, {T::ArgLiteral, 0, 0, {}}},
    {".leftPop(", kLib39, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {".rightPop(", kLib39, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {"ReceiveMessageRequest.builder()", kLib40, F::Sqs, {T::Chain, 0, 0, kKeys3}},
    {".SubscribeAsync", kLib41, F::Nats, {T::ArgLiteral, 0, 0, {}}},
    {"MqttTopicFilterBuilder()", kLib42, F::Mqtt, {T::Chain, 0, 0, kKeys11}},
    {".SubscribeAsync(", kLib42, F::Mqtt, {T::ArgLiteral, 0, 0, {}}},
    {".WithTopicFilter(", kLib42, F::Mqtt, {T::ArgLiteral, 0, 0, {}}},
    {"SubscriptionName.FromProjectSubscription(", kLib43, F::PubSub, {T::ArgIndex, 1, 0, {}}},
    {"@Job(", kLib44, F::JobRunr, {T::DeclaredSymbol, 0, 0, {}}},
    {"[Queue(", kLib45, F::Hangfire, {T::DeclaredSymbol, 0, 0, {}}},
    {"[AutomaticRetry(", kLib45, F::Hangfire, {T::DeclaredSymbol, 0, 0, {}}},
    {"[JobDisplayName(", kLib45, F::Hangfire, {T::DeclaredSymbol, 0, 0, {}}},
    {".HandleFunc(", kLib46, F::Asynq, {T::ArgLiteral, 0, 0, {}}},
    {".Handle(", kLib46, F::Asynq, {T::ArgLiteral, 0, 0, {}}},
    {".subscribe(", kLib5, F::RedisPubSub, {T::ArgLiteral, 0, 0, {}}},
    {".psubscribe(", kLib5, F::RedisPubSub, {T::ArgLiteral, 0, 0, {}}},
    {".subscribe(", kLib47, F::Mqtt, {T::ArgLiteral, 0, 0, {}}},
    {".Subscribe(", kLib48, F::Mqtt, {T::ArgLiteral, 0, 0, {}}},
};
// Uses the same columns. ArgIndexOr rows prefer the routing key and fall back to the exchange: for
// `.PublishWithContext(ctx, "orders", "", msg)` argument 2 is empty, so argument 1 gives `orders`.
// Receiver rows read the name to the left of the needle instead. The NoIdentity rows, `queue.add(`
// and `->produce(`, record the call without a topic. `.publish(` appears for SNS, Redis and MQTT,
// in that order, and `Template.convertAndSend(` for RabbitMQ and then JMS.
constexpr QueueRule PRODUCER_RULES[] = {
    {".delay(", kLib49, F::Celery, {T::Receiver, 0, 0, {}}},
    {".apply_async(", {}, F::Celery, {T::Receiver, 0, 0, {}}},
    {".send(", kLib50, F::Dramatiq, {T::Receiver, 0, 0, {}}},
    {"queue.add(", kLib0, F::BullMQ, {T::NoIdentity, 0, 0, {}}},
    {"new Queue(", kLib0, F::BullMQ, {T::ArgLiteral, 0, 0, {}}},
    {"@InjectQueue(", kLib51, F::BullMQ, {T::ArgLiteral, 0, 0, {}}},
    {"perform_async", {}, F::Sidekiq, {T::Receiver, 0, 0, {}}},
    {"perform_in", {}, F::Sidekiq, {T::Receiver, 0, 0, {}}},
    {"Oban.insert", {}, F::Oban, {T::ArgReceiver, 0, 0, {}}},
    {"nc.publish", kLib1, F::Nats, {T::ArgLiteral, 0, 0, {}}},
    {"nc.Publish", kLib1, F::Nats, {T::ArgLiteral, 0, 0, {}}},
    {"channel.publish", kLib2, F::RabbitMQ, {T::ArgIndexOr, 1, 0, {}}},
    {".sendToQueue(", kLib52, F::RabbitMQ, {T::ArgLiteral, 0, 0, {}}},
    {"channel.basic_publish", {}, F::RabbitMQ, {T::ArgLiteral, 0, 0, {}}},
    {"producer.send", kLib3, F::Kafka, {T::KeyedOrArg, 0, 0, kKeys1}},
    {"producer.produce", kLib3, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {"producer.Produce(", kLib3, F::Kafka, {T::KeyedOrArg, 0, 0, kKeys1}},
    {"writer.WriteMessages", kLib4, F::Kafka, {T::Keyed, 0, 0, kKeys1}},
    {".lpush(", kLib5, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {".rpush(", kLib5, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {"ListLeftPush(", kLib6, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {"ListLeftPushAsync(", kLib6, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {"ListRightPush(", kLib6, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {"ListRightPushAsync(", kLib6, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {".ProduceAsync(", kLib7, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {".Produce(", kLib7, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {"Template.send(", kLib8, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {"ProducerRecord<>(", kLib11, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {".WriteMessages(", kLib9, F::Kafka, {T::Keyed, 0, 0, kKeys1}},
    {"kafka.NewWriter(", kLib9, F::Kafka, {T::Keyed, 0, 0, kKeys1}},
    {"FutureRecord::to(", kLib13, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {"newTopic(", kLib13, F::Kafka, {T::ArgLiteral, 0, 0, {}}},
    {"->produce(", kLib13, F::Kafka, {T::NoIdentity, 0, 0, {}}},
    {".produce_async(", kLib53, F::Kafka, {T::Keyed, 0, 0, kKeys1}},
    {"rd_kafka_topic_new(", kLib54, F::Kafka, {T::ArgIndex, 1, 0, {}}},
    {"send!", kLib11, F::Kafka, {T::Keyed, 0, 0, kKeys1}},
    {"Template.convertAndSend(", kLib25, F::RabbitMQ, {T::ArgLiteral, 0, 0, {}}},
    {".BasicPublish(", kLib15, F::RabbitMQ, {T::ArgIndex, 1, 0, {}}},
    {".BasicPublishAsync(", kLib15, F::RabbitMQ, {T::ArgIndex, 1, 0, {}}},
    {"AMQP.Basic.publish(", kLib55, F::RabbitMQ, {T::ArgIndex, 2, 0, {}}},
    {"basic_publish(", kLib14, F::RabbitMQ, {T::Keyed, 0, 0, kKeys12}},
    {".send_message(", kLib16, F::Sqs, {T::Keyed, 0, 0, kKeys13}},
    {"SendMessageCommand(", kLib17, F::Sqs, {T::Keyed, 0, 0, kKeys3}},
    {".SendMessageAsync(", kLib19, F::Sqs, {T::Keyed, 0, 0, kKeys3}},
    {".sendMessage(", kLib18, F::Sqs, {T::Keyed, 0, 0, kKeys3}},
    {".publish(", kLib56, F::Sns, {T::Keyed, 0, 0, kKeys14}},
    {"PublishCommand(", kLib57, F::Sns, {T::Keyed, 0, 0, kKeys14}},
    {".topic(", kLib20, F::PubSub, {T::ArgLiteral, 0, 0, {}}},
    {".topic_path(", kLib21, F::PubSub, {T::ArgIndex, 1, 0, {}}},
    {"CreateSender(", kLib22, F::AzureServiceBus, {T::ArgLiteral, 0, 0, {}}},
    {".createSender(", kLib23, F::AzureServiceBus, {T::ArgLiteral, 0, 0, {}}},
    {"get_queue_sender(", kLib24, F::AzureServiceBus, {T::KeyedOrArg, 0, 0, kKeys4}},
    {"get_topic_sender(", kLib24, F::AzureServiceBus, {T::KeyedOrArg, 0, 0, kKeys5}},
    {".Publish(", kLib31, F::RabbitMQ, {T::ArgIndexOr, 1, 0, {}}},
    {".PublishWithContext(", kLib31, F::RabbitMQ, {T::ArgIndexOr, 2, 1, {}}},
    {".PublishWithDeferredConfirm(", kLib32, F::RabbitMQ, {T::ArgIndexOr, 1, 0, {}}},
    {".PublishWithDeferredConfirmWithContext(", kLib32, F::RabbitMQ, {T::ArgIndexOr, 2, 1, {}}},
    {".Publish(", kLib58, F::Sns, {T::Keyed, 0, 0, kKeys14}},
    {".SendMessage(", kLib36, F::Sqs, {T::Keyed, 0, 0, kKeys3}},
    {".Topic(", kLib34, F::PubSub, {T::ArgLiteral, 0, 0, {}}},
    {".Publisher(", kLib34, F::PubSub, {T::ArgLiteral, 0, 0, {}}},
    {".NewSender(", kLib33, F::AzureServiceBus, {T::ArgLiteral, 0, 0, {}}},
    {".LPush(", kLib35, F::RedisList, {T::ArgIndex, 1, 0, {}}},
    {".RPush(", kLib35, F::RedisList, {T::ArgIndex, 1, 0, {}}},
    {"kafka.Writer{", kLib9, F::Kafka, {T::Keyed, 0, 0, kKeys1}},
    {"kafka.WriterConfig{", kLib9, F::Kafka, {T::Keyed, 0, 0, kKeys1}},
    {".sender()", kLib22, F::AzureServiceBus, {T::Chain, 0, 0, kKeys10}},
    {"Template.publish(", kLib38, F::PubSub, {T::ArgLiteral, 0, 0, {}}},
    {".leftPush(", kLib39, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {".rightPush(", kLib39, F::RedisList, {T::ArgLiteral, 0, 0, {}}},
    {"SendMessageRequest.builder()", kLib40, F::Sqs, {T::Chain, 0, 0, kKeys3}},
    {"PublishRequest.builder()", kLib59, F::Sns, {T::Chain, 0, 0, kKeys14}},
    {".PublishAsync", kLib41, F::Nats, {T::ArgLiteral, 0, 0, {}}},
    {"MqttApplicationMessageBuilder()", kLib42, F::Mqtt, {T::Chain, 0, 0, kKeys11}},
    {"TopicName.FromProjectTopic(", kLib43, F::PubSub, {T::ArgIndex, 1, 0, {}}},
    {"BackgroundJob.enqueue", kLib44, F::JobRunr, {T::LambdaCallee, 0, 0, {}}},
    {"BackgroundJob.schedule", kLib44, F::JobRunr, {T::LambdaCallee, 0, 0, {}}},
    {"Scheduler.enqueue", kLib44, F::JobRunr, {T::LambdaCallee, 0, 0, {}}},
    {">enqueue(", kLib44, F::JobRunr, {T::LambdaCallee, 0, 0, {}}},
    {">schedule(", kLib44, F::JobRunr, {T::LambdaCallee, 0, 0, {}}},
    {".Enqueue", kLib45, F::Hangfire, {T::LambdaCallee, 0, 0, {}}},
    {".Schedule", kLib45, F::Hangfire, {T::LambdaCallee, 0, 0, {}}},
    {".ContinueJobWith", kLib45, F::Hangfire, {T::LambdaCallee, 0, 0, {}}},
    {"asynq.NewTask(", kLib46, F::Asynq, {T::ArgLiteral, 0, 0, {}}},
    {".publish(", kLib5, F::RedisPubSub, {T::ArgLiteral, 0, 0, {}}},
    {".publish(", kLib47, F::Mqtt, {T::ArgLiteral, 0, 0, {}}},
    {".Publish(", kLib48, F::Mqtt, {T::ArgLiteral, 0, 0, {}}},
    {"Template.convertAndSend(", kLib26, F::Jms, {T::ArgLiteral, 0, 0, {}}},
};
// Rows for calls that create a queue. Each accepts a named `queue` or the first argument, so
// `queue_declare(queue="jobs")` and `.QueueDeclare("jobs", true)` both give `jobs`.
constexpr QueueRule DECLARE_RULES[] = {
    {"queue_declare(", kLib14, F::RabbitMQ, {T::KeyedOrArg, 0, 0, kKeys0}},
    {".QueueDeclare(", kLib60, F::RabbitMQ, {T::KeyedOrArg, 0, 0, kKeys0}},
    {".QueueDeclareAsync(", kLib15, F::RabbitMQ, {T::KeyedOrArg, 0, 0, kKeys0}},
};
// Adding or removing a row stops the build until the count is changed too. A swap of two rows goes
// unnoticed, although their order matters.
static_assert(std::size(CONSUMER_RULES) == 89);
static_assert(std::size(PRODUCER_RULES) == 88);
static_assert(std::size(DECLARE_RULES) == 3);

// `name` is unique to a framework, while `family` groups those that share a broker.
struct FrameworkRow {
  std::string_view name, family;
};
// The row number is the enum value, so a new framework must go in the same place here as in
// QueueFramework. RedisList and RedisPubSub share the family `redis`.
constexpr FrameworkRow FRAMEWORKS[] = {
    {"Celery", "celery"},     {"Dramatiq", "dramatiq"},
    {"BullMQ", "bullmq"},     {"Sidekiq", "sidekiq"},
    {"Oban", "oban"},         {"Nats", "nats"},
    {"RabbitMQ", "rabbitmq"}, {"Kafka", "kafka"},
    {"RedisList", "redis"},   {"Sqs", "sqs"},
    {"Sns", "sns"},           {"PubSub", "pubsub"},
    {"AzureServiceBus", "azureservicebus"}, {"Mqtt", "mqtt"},
    {"RedisPubSub", "redis"}, {"Jms", "jms"},
    {"JobRunr", "jobrunr"},   {"Hangfire", "hangfire"},
    {"Asynq", "asynq"},
};
// Catches a missing or surplus row, but not rows in the wrong order.
static_assert(std::size(FRAMEWORKS) == kFrameworkCount);

// Indexed by the tag's value in identity_debug, so the names follow the order of IdentityTag.
constexpr std::string_view IDENTITY_NAMES[] = {
    "ArgLiteral", "ArgIndex", "ArgIndexOr", "Keyed", "KeyedOrArg", "Chain", "NoIdentity",
    "Receiver", "ArgReceiver", "DeclaredSymbol", "EnclosingSymbol", "LambdaCallee"};
static_assert(std::size(IDENTITY_NAMES) == 12);

constexpr W kCallbackKey[] = {"callback"};
constexpr W kOnMessageKey[] = {"on_message_callback"};
// Two alternative handler names for `consumer.subscribe`, written in mixed case unlike the topic
// keys above.
constexpr W kEachKeys[] = {"eachMessage", "eachBatch"};
using HK = HandlerArg::Kind;
struct HandlerRow {
  std::string_view needle;
  HandlerArg arg;
};
// Each needle repeats one from CONSUMER_RULES character for character, because handler_arg
// compares whole strings. Changing a needle there without changing it here loses the handler
// position. Positions count from 0: the handler is argument 1 in `nc.Subscribe("orders", onOrder)`
// and argument 2 in `nc.QueueSubscribe("orders", "workers", onOrder)`, where the group name comes
// between.
constexpr HandlerRow HANDLER_ARGS[] = {
    {".Handle(", {HK::Positional, {}, 1}},
    {".HandleFunc(", {HK::Positional, {}, 1}},
    {"new Worker(", {HK::Positional, {}, 1}},
    {"nc.Subscribe", {HK::Positional, {}, 1}},
    {"nc.subscribe", {HK::KeywordOrPositional, kCallbackKey, 1}},
    {"nc.QueueSubscribe", {HK::Positional, {}, 2}},
    {"channel.consume", {HK::Positional, {}, 1}},
    {"basic_consume(", {HK::KeywordOrPositional, kOnMessageKey, 1}},
    {"consumer.subscribe", {HK::Keywords, kEachKeys, 0}},
};

}  // namespace

// There is no range check, so `f` must be a declared enum value.
std::string_view framework_name(QueueFramework f) {
  return FRAMEWORKS[static_cast<size_t>(f)].name;
}
// Several frameworks can give the same answer here, so a family cannot be turned back into one
// framework.
std::string_view framework_family(QueueFramework f) {
  return FRAMEWORKS[static_cast<size_t>(f)].family;
}

// Writes the tag followed by just the fields that tag uses, for example `ArgIndex(2)`,
// `ArgIndexOr(1,0)` or `Keyed(["queue","routingkey"])`. Other tags give their bare name.
std::string identity_debug(const CallIdentity& id) {
  std::string_view name = IDENTITY_NAMES[static_cast<size_t>(id.tag)];
  switch (id.tag) {
    case T::ArgIndex: return fmt::format("{}({})", name, id.i);
    case T::ArgIndexOr: return fmt::format("{}({},{})", name, id.i, id.j);
    case T::Keyed: case T::KeyedOrArg: case T::Chain: {
      std::string keys;
      // `keys` is the string being built, so the comma is left out before the first key alone.
      for (auto k : id.keys) keys += fmt::format("{}\"{}\"", keys.empty() ? "" : ",", k);
      return fmt::format("{}([{}])", name, keys);
    }
    default: return std::string(name);
  }
}

// The spans view constant tables that last as long as the program, so callers may keep them.
std::span<const QueueRule> consumer_rules() { return CONSUMER_RULES; }
std::span<const QueueRule> producer_rules() { return PRODUCER_RULES; }
std::span<const QueueRule> declare_rules() { return DECLARE_RULES; }

std::span<const std::string> broker_library_words() {
  // Built on the first call and kept from then on; C++ makes this initialisation safe across
  // threads. The returned span stays valid because the vector is not changed afterwards.
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    // The table order fixes the order of the words, since each one is added where it first
    // appears.
    for (auto table : {consumer_rules(), producer_rules(), declare_rules()})
      for (const auto& r : table) {
        auto f = static_cast<uint8_t>(r.framework);
        // Compares enum positions, so the frameworks from Nats to Jms pass, while Celery before
        // them and Asynq after them do not. A framework inserted between those two ends would have
        // its words added as well.
        if (f < static_cast<uint8_t>(F::Nats) || f > static_cast<uint8_t>(F::Jms)) continue;
        // Words already present are skipped: the rows with kLib3 add `kafka` and `confluent`, and
        // kLib4 then adds `segmentio` alone. The list begins nats, amqp, amqplib, rabbitmq.
        for (auto w : r.libraries)
          if (std::find(out.begin(), out.end(), w) == out.end()) out.emplace_back(w);
      }
    return out;
  }();
  return words;
}

// Expects the rule's needle itself and not source text: `nc.Subscribe` is found, `nc.Subscribe(`
// is not.
std::optional<HandlerArg> handler_arg(std::string_view needle) {
  for (const auto& r : HANDLER_ARGS)
    if (r.needle == needle) return r.arg;
  // Most consumer needles have no row, so callers must expect an empty result.
  return std::nullopt;
}

}  // namespace vesk::parsers::code::extractors::queues

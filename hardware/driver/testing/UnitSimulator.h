#pragma once
// UnitSimulator: a recording unit in the same process, answering command blocks as a unit
// does. Requests (command 6) go by target to the handlers of simulated objects; replies wait
// per connection until a receive (command 2) collects them. Every request is logged as it
// arrived, for assertions, and faults come on demand. A message bigger than the host's
// receive asks for is not delivered: the receive gets "no message" with the message's size in
// the next-size word, so that the host reserves room and asks again at once. No test
// framework inside: the program tests install it behind a transport too.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "hardware/driver/links/ConnectionError.h"
#include "hardware/driver/links/LinkCommand.h"

class UnitSimulator {
public:
    // A message as the simulator sees it: header in host order, payload bytes as sent.
    struct Message {
        uint16_t target = 0;
        uint16_t sender = 0;
        uint16_t selector = 0;
        std::vector<uint8_t> payload;
        // A payload written only as the message is delivered, straight into the host's
        // buffer, as a unit's sampler fills what it sends: its length and its writer (the
        // payload above then empty).
        size_t laterLength = 0;
        std::function<void(uint8_t*)> writeLater{};
        size_t PayloadLength() const { return writeLater ? laterLength : payload.size(); }
    };
    // One command block that reached the unit.
    struct LoggedCommand {
        uint8_t code = 0;
        std::array<uint8_t, 2> connectionId{};
        uint16_t transferLength = 0;
        uint32_t dataLength = 0;
        uint16_t connection = 0; // the connection the id named
        std::optional<Message> message; // a request, decoded
        std::vector<uint8_t> wire;      // a request's bytes as they arrived
    };
    // What a handler answers with.
    class Replies {
    public:
        // A reply from the object to the request's sender.
        void Reply(uint16_t selector, std::vector<uint8_t> payload = {});
        // A message to any host object, from any unit object.
        void Send(Message message);

    private:
        friend class UnitSimulator;
        explicit Replies(const Message& request) : m_request(request) {}
        const Message& m_request;
        std::vector<Message> m_messages;
    };
    using Handler = std::function<void(UnitSimulator& unit, const Message& request, Replies& replies)>;

    static constexpr uint16_t kSystemObject = 1;
    static constexpr uint16_t kErrorSelector = 1;
    static constexpr uint16_t kNoMessage = 0xFFFF;

    UnitSimulator();

    // Carries out a command; false with the error to report when it fails.
    bool Execute(LinkCommand& command, ConnectionError& error);

    // Handlers of an object: by selector, and one for any selector it has no handler for.
    void SetHandler(uint16_t object, uint16_t selector, Handler handler);
    void SetDefaultHandler(uint16_t object, Handler handler);
    // The handler of every request no object's handlers take (a boot firmware answers all).
    void SetAnyObjectHandler(Handler handler);

    // The connection the request being handled came on; 0 outside a request.
    uint16_t RequestConnection() const { return m_requestConnection; }

    // Called before every receive, with the unit's lock held: a streaming unit makes what is
    // due. Messages it queues are delivered by that receive.
    void SetBeforeReceive(std::function<void()> hook);

    // Messages the unit holds for a connection, delivered in order.
    void QueueMessage(uint16_t connection, Message message);
    // Raw bytes delivered as they stand by the next receive on the connection (next-size
    // word, header and payload in wire order); for scripted replies.
    void QueueRawDelivery(uint16_t connection, std::vector<uint8_t> bytes);
    size_t PendingFor(uint16_t connection);

    // Faults.
    void DropNextReply();
    // The next reply becomes deliverable only after this many milliseconds of the driver clock.
    void DelayNextReply(uint32_t milliseconds);
    // Requests with this selector are answered with sError and the code.
    void AnswerWithError(uint16_t selector, int16_t deviceError);
    // The next count commands (of a code, or of any code when none is given) fail.
    void FailNextExecutes(int32_t kind, int count = 1, std::optional<uint8_t> code = std::nullopt);
    // From now on every command fails with this kind.
    void Vanish(int32_t kind = ConnectionError::kUnitInUse);
    // Connection ids are handed out from this one on (1 by default).
    void SetNextConnection(uint16_t connection);

    std::vector<LoggedCommand> Log();
    // The decoded requests in arrival order.
    std::vector<Message> Requests();
    void ClearLog();

private:
    struct Pending {
        std::vector<uint8_t> raw; // a scripted delivery, when not empty
        Message message;
        uint32_t deliverableAt = 0;
        bool delayed = false;
    };
    struct Failure {
        int32_t kind;
        int count;
        std::optional<uint8_t> code;
    };

    bool Open(LinkCommand& command, LoggedCommand& logged);
    bool Request(LinkCommand& command, LoggedCommand& logged, ConnectionError& error);
    bool Deliver(LinkCommand& command, uint16_t connection, ConnectionError& error);
    bool Ready(const Pending& pending) const;
    void Dispatch(uint16_t connection, const Message& request);
    void Enqueue(uint16_t connection, Pending pending);
    static uint16_t ConnectionOf(const std::array<uint8_t, 2>& id);

    std::recursive_mutex m_lock;
    std::map<std::pair<uint16_t, uint16_t>, Handler> m_handlers;
    std::map<uint16_t, Handler> m_defaultHandlers;
    Handler m_anyObjectHandler;
    std::function<void()> m_beforeReceive;
    std::map<uint16_t, std::deque<Pending>> m_pending;
    std::map<uint16_t, int16_t> m_errorAnswers;
    std::vector<LoggedCommand> m_log;
    std::deque<Failure> m_failures;
    std::optional<int32_t> m_vanishedKind;
    uint16_t m_nextConnection = 1;
    bool m_dropNext = false;
    uint16_t m_requestConnection = 0;
    uint32_t m_delayNext = 0;
};

// The root's collection of a distributed multistart's output: announcements, the lead's
// first word, best-point tracking over rows, skipped kinds, the summary messages, and
// malformed input (an unbounded text, an unterminated row) refused without an over-read
// while the collection still runs to the last node.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "multistart/NlpMSLogRecord.h"
#include "multistart/NlpMSSummaryRecord.h"
#include "multistart/nlpMSDistComm.h"
#include "shell/nlpInstOps.h"
#include "support/DistTestNode.h"

namespace {

// A solving node's raw sends to the root.
struct Sender {
  NlpHostComm* comm;
  int64_t root;
  // ASSERT_EQ leaves only the method it stands in, so after a failed send the test is marked
  // failed but the script goes on with its next send.
  void word(int32_t v) { ASSERT_EQ(nlpMSCommSendI32(comm, v, root), 0); }
  // The kind word and the 80-byte record travel as two messages, and the root has to read them in
  // that order. Objective, violation, validity, status and sign vary by test; the other record
  // values are fixed.
  void row(int32_t valid, double obj, double viol, const char* status, double sign = 1.0) {
    NlpMSLogRecord rec;
    nlpMSLogRecordFill(&rec, valid, 3, sign, obj, 1e-8, viol, ' ', status);
    word(NLP_MS_MSG_LOG_ROW);
    ASSERT_EQ(nlpMSCommSend(comm, &rec, 80, root), 0);
  }
  // Sent as a kind word and then 48 packed bytes. The 60 in the sixth place is the number that
  // BestRowTrackingAndSkippedKinds looks for as the count of sampled starting points.
  void summary(int32_t status, double obj) {
    NlpMSSummary s{status, obj, 1e-9, 0.0, 5, 60, 0, 2};
    NlpMSSummaryRecord rec;
    nlpMSSummaryRecordPack(&s, &rec);
    word(NLP_MS_MSG_SUMMARY);
    ASSERT_EQ(nlpMSCommSend(comm, rec.bytes, 48, root), 0);
  }
};

struct CollectRun {
  // Starts at -1 so that a collection that never returned cannot pass for one that returned 0.
  int32_t code = -1;
  std::string text;
  int32_t status = 0;
};

// Node 0 (the lead) sends what `send` writes; node 1 is the root and collects.
CollectRun collect(const std::function<void(Sender&)>& send, int32_t printLevel = 2) {
  fake::CommNet net(2, 5.0);
  DistTestNode lead(net, 0, 0, {0}, {1}, 0);
  DistTestNode root(net, 1, 0, {0}, {1}, 0);
  root.options.msPrintLevel = printLevel;
  CollectRun out;
  // The function runs once per node with the node's number, so the send script and the collection
  // meet over the net. The script must therefore send all that the collection waits for, up to the
  // word that ends it.
  net.run([&](int64_t k) {
    if (k == 1) {
      out.code = nlpInstCollectRemoteOutput(&root.inst);
    } else {
      Sender s{lead.inst.comm, 1};
      send(s);
    }
  });
  EXPECT_FALSE(net.stuck());
  // Nothing may be left on the net. The bodies of refused messages have to be taken off too, or
  // the next word read as a kind would come out of an old body.
  EXPECT_EQ(net.pending(), 0u);
  out.text = root.text();
  out.status = root.result.soln_status;
  return out;
}

TEST(Collect, NoSolveTookPlace) {
  // A first word of -1 is the whole conversation: no context count, rows or done word follow, and
  // the collection must not wait for them. It is still a success, with code 0, and the outcome
  // shows in the status.
  CollectRun r = collect([](Sender& s) { s.word(-1); });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.status, NLP_STATUS_INFEASIBLE);
}

TEST(Collect, SingleNodeCommunicatorOnlyAnnounces) {
  fake::CommNet net(1);
  DistTestNode root(net, 0, 0, {0}, {1}, 0);
  // Called directly, without net.run, because a single node has no partner to receive from. The
  // text must hold the announcement but nothing containing "Start".
  EXPECT_EQ(nlpInstCollectRemoteOutput(&root.inst), 0);
  EXPECT_NE(root.text().find("further"), std::string::npos) << root.text();
  EXPECT_EQ(root.text().find("Start"), std::string::npos);
}

TEST(Collect, BestRowTrackingAndSkippedKinds) {
  CollectRun r = collect([](Sender& s) {
    // A first word other than -1 opens the normal sequence: the context count next, then messages
    // by kind until the done word.
    s.word(0);
    s.word(4);  // numContexts
    // Neither 13 nor 99 is followed by a body here. If the collection tried to read one, it would
    // swallow the kind word of the first row and lose its place.
    s.word(13);  // kinds without a body are skipped
    s.word(99);
    s.row(1, 1.0, 5.0, "LocalInfeas");
    // While the points are infeasible the smaller violation wins, not the smaller objective: 2.0
    // with violation 3 replaces 1.0 with violation 5. The failed row has valid 0 and changes
    // nothing, and 3.0 with violation 0.5 then takes over.
    s.row(1, 2.0, 3.0, "LocalInfeas");
    s.row(0, 9.0, 9.0, "Failed");
    s.row(1, 3.0, 0.5, "LocalInfeas");
    s.summary(NLP_STATUS_OPTIMAL, 3.0);
    s.word(NLP_MS_MSG_NODE_DONE);
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.text.find("Number of threads used by the multistart: 4."), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("Best objective value found by the local solves: 3"), std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("Number of starting points sampled: 60."), std::string::npos);
  // Each row repeats the best so far: 1, 2, then 2 on the failed row, then 3.
  const size_t failed = r.text.find("Failed");
  ASSERT_NE(failed, std::string::npos);
  // Cuts from the line's start up to and including the F of the status. With the line break at 10
  // and the status at 50, it takes 40 characters from 11.
  const std::string failedLine = r.text.substr(r.text.rfind('\n', failed) + 1, failed - r.text.rfind('\n', failed));
  // The 2 is the best kept from the second row, not the failed row's own objective of 9.
  EXPECT_NE(failedLine.find(" 2 "), std::string::npos) << failedLine;
  EXPECT_NE(failedLine.find(" . "), std::string::npos) << failedLine;
}

TEST(Collect, FeasibleRowReplacesAnInfeasibleBest) {
  CollectRun r = collect([](Sender& s) {
    s.word(0);
    s.word(1);
    s.row(1, 1.0, 5.0, "LocalInfeas");
    s.row(1, 2.0, 3.0, "LocalInfeas");
    s.row(1, 3.0, 0.5, "LocalInfeas");
    // The violations fall from 5 over 3 and 0.5 to 0, so each row becomes the best in turn and 2.5
    // ends up replacing 3.0.
    s.row(1, 2.5, 0.0, "Optimal", -1.0);  // the sign of the first row stays
    s.summary(NLP_STATUS_OPTIMAL, 2.5);
    s.word(NLP_MS_MSG_NODE_DONE);
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.text.find("Best objective value found by the local solves: 2.5"), std::string::npos)
      << r.text;
}

TEST(Collect, MalformedInputIsRefusedAndTheNodesStillDrain) {
  struct Case {
    const char* what;
    // Sends a whole message, kind word and body, so that the good row after it starts at a message
    // boundary.
    std::function<void(Sender&)> bad;
  } cases[] = {
      {"text longer than any of the protocol",
       [](Sender& s) {
         s.word(NLP_MS_MSG_NOTE);
         // One more than the limit, the smallest length to be refused. The body is really sent, at
         // two bytes per character.
         ASSERT_EQ(nlpMSCommSendI64(s.comm, NLP_MS_MAX_TEXT + 1, s.root), 0);
         std::u16string big(NLP_MS_MAX_TEXT + 1, u'x');
         ASSERT_EQ(nlpMSCommSend(s.comm, big.data(), 2 * int64_t(big.size()), s.root), 0);
       }},
      {"negative text length",
       [](Sender& s) {
         s.word(NLP_MS_MSG_WARNING);
         // The length is negative, yet four bytes follow it and must not be taken for the next
         // kind word.
         ASSERT_EQ(nlpMSCommSendI64(s.comm, -5, s.root), 0);
         ASSERT_EQ(nlpMSCommSend(s.comm, "abcd", 4, s.root), 0);
       }},
      {"row without a terminated status",
       [](Sender& s) {
         uint8_t rec[80];
         // Fills the status field as well and leaves no zero byte in the record, so printing the
         // status up to its terminator would run past the end. The later search for ZZZZ shows
         // that none of it is printed.
         std::memset(rec, 'Z', sizeof rec);
         s.word(NLP_MS_MSG_LOG_ROW);
         ASSERT_EQ(nlpMSCommSend(s.comm, rec, 80, s.root), 0);
       }},
  };
  for (const Case& c : cases) {
    CollectRun r = collect([&](Sender& s) {
      s.word(0);
      s.word(1);
      c.bad(s);
      s.row(1, 4.0, 0.0, "Optimal");
      s.word(NLP_MS_MSG_NODE_DONE);
    });
    // The error sticks: the good row and the done word read afterwards do not turn the code back
    // to 0.
    EXPECT_EQ(r.code, NLP_RC_TRANSFER) << c.what;
    EXPECT_NE(r.text.find("Optimal"), std::string::npos) << c.what;  // later rows still read
    EXPECT_EQ(r.text.find("ZZZZ"), std::string::npos) << c.what;
  }
}

TEST(Collect, NotesAndWarningsArePrinted) {
  CollectRun r = collect([](Sender& s) {
    s.word(0);
    s.word(1);
    const std::u16string note = u"a note", warn = u"a warning";
    // nlpMSCommSendText sends the kind itself, so no word goes before it. The length counts UTF-16
    // units, not bytes: 6 for "a note".
    ASSERT_EQ(nlpMSCommSendText(s.comm, NLP_MS_MSG_NOTE, note.data(), int64_t(note.size()), s.root), 0);
    ASSERT_EQ(nlpMSCommSendText(s.comm, NLP_MS_MSG_WARNING, warn.data(), int64_t(warn.size()), s.root), 0);
    s.word(NLP_MS_MSG_NODE_DONE);
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.text.find("a note"), std::string::npos);
  EXPECT_NE(r.text.find("a warning"), std::string::npos);
}

}  // namespace

/*
 * ScriptedInteraction records each text it shows, answers from its queue and then Yes once the
 * queue is empty, and BusyCursor raises busyDepth only for its scope.
 */
#include "util/Interaction.h"

#include <gtest/gtest.h>

using namespace rd;

TEST(ScriptedInteraction, RecordsTextsAndAnswersFromQueue)
{
    ScriptedInteraction face;
    face.QueueAnswer(Answer::No);
    EXPECT_EQ(face.Ask("よろしいですか？"), Answer::No);
    EXPECT_EQ(face.Ask("もう一度？"), Answer::Yes);
    {
        BusyCursor busy(face);
        EXPECT_EQ(face.busyDepth, 1);
    }
    EXPECT_EQ(face.busyDepth, 0);
    EXPECT_TRUE(face.Saw("よろしいですか？"));
    EXPECT_EQ(face.shown.size(), 2u);
}

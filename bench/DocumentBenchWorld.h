#pragma once
// What the recording-document benchmarks share: a document manager that asks nothing, the
// application that owns the documents' framework-side objects, the framework's start, and
// the segments of a recording built from blocks shared between them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "app/data/units/UnitConversion.h"
#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/recording/KymarDocument.h"
#include "framework/appinterfaces/testing/FakeApplication.h"
#include "framework/client/QuonClassObject.h"
#include "framework/client/docagg/DocumentAggregates.h"
#include "framework/client/handlers/tests/TestFramework.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/registrar/SettingsRegistrar.h"

namespace document_bench {

class NoManager final : public Kymar::KymarDocManAccess {
public:
    Kymar::DocTemplateKind TemplateKindOf(const Kel::String&) override { return Kymar::DocTemplateKind::Data; }
    IStorage* RecoveryStorage(Kel::String&) override { return nullptr; }
    IStorage* BufferRootStorage() override { return nullptr; }
    Kel::String NewBufferStorageName() override { return Kel::String(); }
    int NextUntitledNumber() override { return 0; }
    bool ClosingNormally() override { return true; }
    void SavedUnderNewName(Kymar::DKymarDocument&) override {}
};

// The owner of the documents' framework-side inner objects.
class BenchApplication final : public app_test::FakeQuonApplication {};

// The framework, the units and the data information the documents need; headless unless told
// otherwise: an abort for want of a display would leave the benchmarks' files behind.
inline void StartFramework(BenchApplication& application)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    handlers_test::TestFramework::Get();
    Quon::SRKeyFactory();
    RegisterModuleClassObjects(GetObjectFactory());
    Quon::RegisterFrameworkMessageClasses(GetObjectFactory());
    UnitConvert::InstallUnitsLibrary();
    RegisterDocumentAggregateClasses(&application);
    Kymar::InstallDocDataInfo();
}

// Appends segments of segmentTicks (the last one shorter) at 1 kHz until total ticks, the
// first starting a record; blockOf gives the block of the segment's channel, shared or not.
inline void AppendSegments(Kymar::KymarMemData& data, size_t channels, uint32_t segmentTicks, uint64_t total,
                           const std::function<Kel::COMPtr<IBlockData>(uint32_t segment, size_t channel)>& blockOf)
{
    uint32_t index = 0;
    for (uint64_t done = 0; done < total; done += segmentTicks, ++index) {
        Kymar::AllChanRef segment = Kymar::NewSegment(channels);
        segment->m_info.length = static_cast<uint32_t>(std::min<uint64_t>(segmentTicks, total - done));
        segment->m_info.flags = done == 0 ? Kymar::kRecordStart : 0;
        segment->m_info.secsPerTick = 0.001;
        for (size_t c = 0; c < channels; ++c) {
            auto* rep = new Kymar::BlockRep();
            rep->m_rawBlock = blockOf(index, c);
            rep->m_streamer = Kymar::BlockStreamerRef(new Kymar::BlockStreamer());
            segment->Slot(c) = Kymar::BlockRepRef(rep);
        }
        data.AppendSegment(segment);
    }
    data.RebuildSegmentInfo();
}

} // namespace document_bench

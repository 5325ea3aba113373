#include "ui/Live.h"

#include <QtConcurrent/QtConcurrentRun>

#include <new>
#include <utility>

TLive::TLive(THooks hooks) : m_Hooks(std::move(hooks))
{
    QObject::connect(&m_Watcher, &QFutureWatcherBase::finished, &m_Watcher, [this] { Finished(); });
}

TLive::~TLive()
{
    Wait();
}

void TLive::Change()
{
    if (!m_Hooks.fnActive())
        return;
    m_bWanted = true;
    if (!m_bBusy)
        Start();
}

void TLive::Wait()
{
    m_Watcher.waitForFinished();
}

void TLive::Start()
{
    m_bWanted = false;
    std::shared_ptr<const TRenderInput> pInput = m_Hooks.fnInput();
    if (!pInput)
        return;
    // Filled on the pool, and read here only once the future has finished.
    m_pRunning = std::make_unique<TLiveResult>();
    m_pRunning->pInput = std::move(pInput);
    m_pRunning->left = std::move(m_SpareLeft);
    m_pRunning->right = std::move(m_SpareRight);
    TLiveResult* pResult = m_pRunning.get();
    m_Watcher.setFuture(QtConcurrent::run([pResult] { Render(*pResult); }));
    m_bBusy = true;
}

void TLive::Render(TLiveResult& result)
{
    try
    {
        result.buffer = RenderInput(*result.pInput, result.left, result.right, result.delays);
    }
    catch (const std::bad_alloc&)
    {
        result.buffer = TSampleBuffer();
        result.bOutOfMemory = true;
    }
}

void TLive::Finished()
{
    m_bBusy = false;
    // Released here, on the GUI thread, with the blocks it took from the window.
    const std::unique_ptr<TLiveResult> pResult = std::move(m_pRunning);
    const TWaveSound& sound = *pResult->pInput->pSound;
    if (m_Hooks.fnTake(*pResult) && KeepsSpareBlocks(sound.m_iCount, sound.m_iRate))
    {
        m_SpareLeft = std::move(pResult->left);
        m_SpareRight = std::move(pResult->right);
    }
    // A render started while the window had a box open reports by itself.
    if (m_bBusy)
        return;
    if (m_bWanted && m_Hooks.fnActive())
        Start();
    m_bWanted = false;
}

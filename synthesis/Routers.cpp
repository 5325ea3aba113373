#include "synthesis/Routers.h"

#include <cmath>
#include <numbers>

TLineRouter::TLineRouter(double dDuration, double dFromX, double dFromY, double dToX, double dToY)
    : m_dStartX(dFromX), m_dStartY(dFromY), m_dVelocityX((dToX - dFromX) / dDuration),
      m_dVelocityY((dToY - dFromY) / dDuration)
{
}

void TLineRouter::GetPosition(double dT, double& dX, double& dY) const
{
    dX = dT * m_dVelocityX + m_dStartX;
    dY = dT * m_dVelocityY + m_dStartY;
}

bool TLineRouter::GetLinearMotion(double& dStartX, double& dStartY, double& dVelocityX,
                                  double& dVelocityY) const
{
    dStartX = m_dStartX;
    dStartY = m_dStartY;
    dVelocityX = m_dVelocityX;
    dVelocityY = m_dVelocityY;
    return true;
}

TCircRouter::TCircRouter(double dCentreX, double dCentreY, double dStartX, double dStartY,
                         double dRpm)
    : m_dCentreX(dCentreX), m_dCentreY(dCentreY)
{
    double dx = dStartX - dCentreX;
    const double dy = dStartY - dCentreY;
    m_dRadius = std::sqrt(dx * dx + dy * dy);
    if (m_dRadius == 0.0)
    {
        // A start point on the centre still needs a direction: a tiny circle starting at angle 0.
        dx = 0.0001;
        m_dRadius = dx * dx;
    }
    m_dStartAngle = std::atan2(dy, dx);
    m_dAngularSpeed = dRpm * 2.0 * std::numbers::pi * (1.0 / 60);
}

void TCircRouter::GetPosition(double dT, double& dX, double& dY) const
{
    const double dAngle = dT * m_dAngularSpeed + m_dStartAngle;
    dX = std::cos(dAngle) * m_dRadius + m_dCentreX;
    dY = std::sin(dAngle) * m_dRadius + m_dCentreY;
}

void TCircRouter::SetUnitTime()
{
    m_dAngularSpeed = 2 * std::numbers::pi;
}

bool TCircRouter::GetCentre(double& dX, double& dY) const
{
    dX = m_dCentreX;
    dY = m_dCentreY;
    return true;
}

std::unique_ptr<TRouter> MakeRouterFrom(const TRouteSettings& settings, double dDuration)
{
    switch (settings.ePage)
    {
    case rpLine:
        return std::make_unique<TLineRouter>(dDuration == 0.0 ? 1.0 : dDuration, settings.dFromX,
                                             settings.dFromY, settings.dToX, settings.dToY);
    case rpCircle:
        return std::make_unique<TCircRouter>(settings.dCentreX, settings.dCentreY, settings.dStartX,
                                             settings.dStartY, settings.dRpm);
    case rpNone:
        break;
    }
    return nullptr;
}

/*
 * Keeps a right-handed camera's view and projection matrices, and their product, in step with its
 * eye, target, up and perspective values. Each setter stores its input and rebuilds the one matrix
 * it affects; both rebuilds end by renewing the product, so the getters need no update call first.
 */
#include "render/Camera.h"

Camera::Camera()
    : eye(0.0f, 0.0f, 0.0f), target(0.0f, 0.0f, 1.0f), up(0.0f, 0.0f, 1.0f),
      fieldOfView(1.5707964f), aspect(1.3f), farPlane(1000.0f), nearPlane(0.1f)
{
    // RecomputeProjection multiplies by view before RecomputeView has filled it, so it needs a
    // defined value.
    D3DXMatrixIdentity(&view);
    // The default view looks along its up vector and is degenerate; the Visualizer sets a
    // real one before the first frame.
    RecomputeProjection();
    RecomputeView();
}

void Camera::SetView(const D3DXVECTOR3& newEye, const D3DXVECTOR3& newTarget,
                     const D3DXVECTOR3& newUp)
{
    eye = newEye;
    target = newTarget;
    up = newUp;
    RecomputeView();
}

void Camera::SetProjection(float newFieldOfView, float newAspect, float newNear, float newFar)
{
    fieldOfView = newFieldOfView;
    aspect = newAspect;
    nearPlane = newNear;
    farPlane = newFar;
    RecomputeProjection();
}

void Camera::SetEye(const D3DXVECTOR3& position)
{
    eye = position;
    RecomputeView();
}

void Camera::SetTarget(const D3DXVECTOR3& position)
{
    target = position;
    RecomputeView();
}

void Camera::SetUp(const D3DXVECTOR3& direction)
{
    D3DXVec3Normalize(&up, &direction);
    RecomputeView();
}

void Camera::RecomputeView()
{
    D3DXMatrixLookAtRH(&view, &eye, &target, &up);
    // D3DX uses row vectors, so view comes before projection.
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
}

void Camera::RecomputeProjection()
{
    D3DXMatrixPerspectiveFovRH(&projection, fieldOfView, aspect, nearPlane, farPlane);
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
}

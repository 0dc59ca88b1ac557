#pragma once

#include <lumor/D3DX9.h>

// Eye, target, up and perspective, with view, projection and their product kept current.
// Every setter recomputes; nothing is cached or compared.
class Camera {
public:
    Camera();

    void SetView(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up);
    void SetProjection(float fieldOfView, float aspect, float nearPlane, float farPlane);
    void SetEye(const D3DXVECTOR3& position);
    void SetTarget(const D3DXVECTOR3& position);
    // Stores the direction normalised.
    void SetUp(const D3DXVECTOR3& direction);

    const D3DXMATRIX& GetView() const { return view; }
    const D3DXMATRIX& GetProjection() const { return projection; }
    const D3DXMATRIX& GetViewProjection() const { return viewProjection; }
    const D3DXVECTOR3& GetEye() const { return eye; }
    const D3DXVECTOR3& GetTarget() const { return target; }
    const D3DXVECTOR3& GetUp() const { return up; }
    float GetFieldOfView() const { return fieldOfView; }
    float GetAspect() const { return aspect; }
    float GetNear() const { return nearPlane; }
    float GetFar() const { return farPlane; }

private:
    void RecomputeView();
    void RecomputeProjection();

    D3DXMATRIX view;
    D3DXMATRIX projection;
    D3DXMATRIX viewProjection;
    D3DXVECTOR3 eye;
    D3DXVECTOR3 target;
    D3DXVECTOR3 up;
    float fieldOfView;
    float aspect;
    float farPlane;  // stored before near, as the host's layout had it
    float nearPlane;
};

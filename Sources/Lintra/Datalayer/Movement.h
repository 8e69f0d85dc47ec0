#pragma once
// One patient movement as the mobility algorithm judged it: the mean position of the centre of
// mass when it started and when it ended, the signed shift between the two, whether it counted
// as relevant, and the sample number at which it was judged. The screens read the relevance and
// the displacement.

#include <QObject>

class Movement : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRelevant READ getIsRelevant)
    Q_PROPERTY(double displacement READ getDisplacement)

public:
    explicit Movement(QObject* parent = nullptr);

    // Every field 0 or false.
    void clear();
    // Copies the five fields of other.
    void assign(const Movement& other);

    double getMovementStart() const { return movementStart; }
    void setMovementStart(double value) { movementStart = value; }
    double getMovementEnd() const { return movementEnd; }
    // Also sets the displacement: end minus start.
    void setMovementEnd(double value);
    double getDisplacement() const { return displacement; }
    void setDisplacement(double value) { displacement = value; }
    bool getIsRelevant() const { return isRelevant; }
    void setIsRelevant(bool value) { isRelevant = value; }
    quint32 getMovementSampleNumber() const { return movementSampleNumber; }
    void setMovementSampleNumber(quint32 value) { movementSampleNumber = value; }

private:
    double movementStart = 0.0;
    double movementEnd = 0.0;
    double displacement = 0.0;
    bool isRelevant = false;
    quint32 movementSampleNumber = 0;
};
